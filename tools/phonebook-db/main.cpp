// phonebook-db: makes, checks and mends the phone book's table file, and moves
// contacts in and out of it.
//
//   phonebook-db [--help | --version]
//   phonebook-db COMMAND [--help | options] [ARGUMENTS]
//
// The commands are listed in Commands.cpp, one file each. Exit codes: 0 done /
// sound, 1 the file is not usable or the command failed, 2 wrong usage.

#include "common/CommandLine.h"
#include "data/PhoneBookPlace.h"
#include "platform/Error.h"
#include "tools/phonebook-db/Command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

using namespace phonebook;
using namespace phonebook::tool;

namespace {

const QString kProgram = QStringLiteral("phonebook-db");

// The tool's help ends with its commands, one line each.
QString commandList()
{
    // The longest command name sets the column at which all the summaries start.
    qsizetype width = 0;
    for (const Command& command : commands())
        width = std::max(width, qsizetype(qstrlen(command.name)));
    QString text = QStringLiteral("\nCommands:\n");
    // A negative field width pads on the right: at width 8, "sync" is followed by four spaces of
    // padding, then the two in the pattern.
    for (const Command& command : commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(command.name), -int(width)).arg(QString::fromUtf8(command.summary));
    text += QStringLiteral("\nEach command has its own help: phonebook-db COMMAND --help\n");
    return text;
}

// Parses and runs one command on its own arguments (the command's name left out).
int runCommand(const Command& command, const QStringList& arguments)
{
    const QString usage = kProgram + u' ' + QString::fromLatin1(command.name);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(command.description));
    const QCommandLineOption help = cli::helpOption();
    parser.addOption(help);
    // The command adds its own options to the parser here, which has to come before both the help
    // text is built and the arguments are parsed.
    command.declare(parser);
    const QString helpText = cli::helpText(parser, usage);

    // parse() only reports a failure, where process() would print and end the program itself; this
    // way the exit code and the message stay with cli::usageError.
    if (!parser.parse(arguments))
        return cli::usageError(usage, cli::parseError(parser, arguments), helpText);
    // Answered before the arguments are counted, so a request for help works even with too many of
    // them.
    if (parser.isSet(help))
        return cli::print(helpText);
    const QStringList positional = parser.positionalArguments();
    // Positions count from 0, so the one at maxArguments is the first too many: with a maximum of
    // 1 and the arguments a, b and c, the message names b. Too few arguments are not checked here.
    if (positional.size() > command.maxArguments)
        return cli::usageError(usage, QStringLiteral("too many arguments: '%1' is one more than it takes")
                                          .arg(cli::withoutUserInfo(positional.value(command.maxArguments))),
                               helpText);
    // Wrong usage found while the command runs is answered like a parse error, with the help text
    // at hand; a platform::Error prints its message alone and gives the failure code.
    try {
        return command.run(parser);
    } catch (const UsageError& e) {
        return cli::usageError(usage, e.message(), helpText);
    } catch (const platform::Error& e) {
        err() << kProgram << ": " << e.message() << '\n';
        return cli::kFailure;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Taken before the application object is made, since that gets argc by reference and may
    // change the arguments.
    const QStringList arguments = cli::argumentsOf(argc, argv);
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes, checks and mends the phone book's table file, bank.db, moves\n"
                       "contacts in and out of it, and keeps it in step with a CardDAV address book.\n"
                       "Given no DIR, a command works on bank.db in the current folder when there\n"
                       "is one, else on the phone book the menu opens:\n  %1")
            .arg(QDir::toNativeSeparators(menuPhoneBookFile())));
    const QCommandLineOption help = cli::helpOption();
    const QCommandLineOption version = cli::versionOption();
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("What to do: one of the commands below."),
                                 QStringLiteral("COMMAND"));
    parser.addPositionalArgument(QStringLiteral("ARGUMENTS"), QStringLiteral("The command's own options and arguments."),
                                 QStringLiteral("[ARGUMENTS]"));
    // Everything after the command's name is the command's to read.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // The parser knows nothing of the commands, so their list is appended by hand; usage errors
    // below are given the same full text.
    const QString helpText = cli::helpText(parser, kProgram) + commandList();

    if (!parser.parse(arguments))
        return cli::usageError(kProgram, cli::parseError(parser, arguments), helpText);
    // Only a --help before the command's name is seen here. In "phonebook-db sync --help" it
    // counts as a positional argument and reaches the parser in runCommand, which prints that
    // command's help.
    if (parser.isSet(help))
        return cli::print(helpText);
    if (parser.isSet(version))
        return cli::print(cli::versionLine(kProgram) + u'\n');
    const QStringList positional = parser.positionalArguments();
    // Guards the positional[0] used from here on.
    if (positional.isEmpty())
        return cli::usageError(kProgram, QStringLiteral("no command given"), helpText);
    for (const Command& command : commands()) {
        // The match is exact, including case. QCommandLineParser takes the first element of the
        // list as the program's name and skips it, so that name is put back in front:
        // "phonebook-db sync X" becomes "phonebook-db X" for the command. Without it the command's
        // first argument would be lost.
        if (positional[0] == QLatin1StringView(command.name))
            return runCommand(command, QStringList{arguments.value(0)} + positional.mid(1));
    }
    // Reached only when no command's name matched.
    return cli::usageError(kProgram, QStringLiteral("unknown command '%1'").arg(positional[0]), helpText);
}
