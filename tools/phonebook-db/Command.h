#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <stdexcept>

class QCommandLineParser;
class QTextStream;

namespace phonebook::tool {

// One command of phonebook-db. Each lives in a file of its own, as a function
// returning its Command, and is listed once in Commands.cpp. main() does the
// rest: the tool's help lists the command's summary, and
// "phonebook-db NAME [options] [ARGUMENTS]" gets a parser that already knows
// --help, lets declare() add the command's options and arguments, answers
// --help and wrong usage (exit code 2) from what was declared, and then calls
// run().
struct Command {
    const char* name;
    const char* summary;     // one line in the tool's help
    const char* description; // the paragraph that opens the command's own help
    // Adds the command's options and positional arguments to its parser; the
    // shared ones through the helpers below.
    void (*declare)(QCommandLineParser& parser);
    // How many positional arguments the command takes at most.
    int maxArguments;
    // Does the work on the parsed command line; returns the exit code. Throws
    // platform::Error when the work fails (written as one line, exit code 1)
    // and UsageError when the command line asks for something impossible.
    int (*run)(const QCommandLineParser& parser);
};

// Every command, in the order the tool's help lists them.
std::span<const Command> commands();

// A command line that parses but cannot be right, e.g. an empty file name.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// What the commands write: results on standard output, problems on standard
// error, one line each.
QTextStream& out();
QTextStream& err();

// The table argument most commands take, [DIR]: the folder that holds bank.db,
// or the file itself. Left out: bank.db in the current folder when there is
// one, else the menu's phone book (data/PhoneBookPlace.h), so that a command
// typed anywhere reaches the phone book the windows show.
void declareTableArgument(QCommandLineParser& parser);

// The table file the positional argument at `index` names, as an absolute path.
QString tablePath(const QCommandLineParser& parser, int index = 0);

} // namespace phonebook::tool
