#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace phonebook::cli {

// What both programs exit with.
enum ExitCode : int {
    kSuccess = 0, // the work is done, the file is sound, or help was asked for
    kFailure = 1, // the work failed or the file is not usable; one line says why
    kUsage = 2,   // the command line is wrong; nothing was opened or touched
};

// The arguments as the program got them.
QStringList argumentsOf(int argc, char** argv);

QCommandLineOption helpOption();
QCommandLineOption versionOption();

// "phonebook 1.0.0"
QString versionLine(const QString& program);

// The parser's help, its usage line starting with `usage` ("phonebook-db check")
// instead of the path the program was started by. Needs a QCoreApplication.
QString helpText(const QCommandLineParser& parser, const QString& usage);

// What parse() found wrong, as one line: an unknown option is named as it was
// typed ("unknown option '--x'"), not as Qt strips it ("Unknown option 'x'.").
QString parseError(const QCommandLineParser& parser, const QStringList& arguments);

// An argument fit to be echoed in a message: the user information of what
// reads as a URL ("https://alice:secret@host/" gives "https://host/") left
// out, since a password may be in it.
QString withoutUserInfo(const QString& argument);

// Writes "program: problem", then the help, to standard error; returns kUsage.
int usageError(const QString& program, const QString& problem, const QString& help);

// Writes text to standard output; returns kSuccess.
int print(const QString& text);

} // namespace phonebook::cli
