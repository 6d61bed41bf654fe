// phonebook-db backup FILE [DIR]: a consistent copy of DIR/bank.db, even while it is written.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/Progress.h"

#include "data/operations/Backup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace phonebook::tool {

namespace {

// FILE is declared before the shared [DIR], and run() relies on that order: it reads FILE at index
// 0 and the table at index 1.
void declare(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("force"), QStringLiteral("Replace FILE when it exists.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The copy to make."), QStringLiteral("FILE"));
    declareTableArgument(parser);
}

int run(const QCommandLineParser& parser)
{
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty() || arguments[0].isEmpty())
        throw UsageError(QStringLiteral("no FILE given"));
    if (arguments[0] == u"-")
        throw UsageError(QStringLiteral("a backup is a file of its own: FILE cannot be -"));
    const QString target = QDir::current().absoluteFilePath(arguments[0]);
    const QString table = tablePath(parser, 1);

    ProgressLine progress(ProgressLine::Unit::Pages);
    const qint64 entries = contacts::backupTable(table, target, parser.isSet(QStringLiteral("force")), progress.callback());
    out() << "backed up " << entries << (entries == 1 ? " entry" : " entries") << " of " << QDir::toNativeSeparators(table)
          << " to " << arguments[0] << '\n';
    return 0;
}

} // namespace

Command backupCommand()
{
    return {"backup", "Make a consistent copy of bank.db, even while it is being written.",
            "Copies the phone book to FILE through SQLite's online backup, so the copy is\n"
            "consistent even while the program or another program saves: a bank.db the\n"
            "program opens as it is. FILE is never the phone book itself or a file SQLite\n"
            "keeps beside it, never reached through a symbolic link, and an existing FILE is\n"
            "left as it is unless --force is given. The copy appears whole or not at all.",
            declare, 2, run};
}

} // namespace phonebook::tool
