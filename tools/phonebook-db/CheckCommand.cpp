// phonebook-db check [DIR]: is the table file one the program can use?

#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace phonebook::tool {

namespace {

// The exit code follows result.usable alone, so a table with warnings or notes still gives 0 as
// long as it is usable. All findings go to standard output, before the verdict.
int run(const QCommandLineParser& parser)
{
    // DIR may also be the table file: "check old.db" looks at old.db itself, unless that is a
    // folder.
    const QString path = tablePath(parser);
    const TableCheck result = checkTableFile(path);
    for (const QString& problem : result.problems)
        out() << "problem: " << problem << '\n';
    for (const QString& warning : result.warnings)
        out() << "warning: " << warning << '\n';
    for (const QString& note : result.notes)
        out() << "note: " << note << '\n';
    out() << (result.usable ? "sound: " : "not usable: ") << QDir::toNativeSeparators(path) << '\n';
    return result.usable ? 0 : 1;
}

} // namespace

// With no options of its own, the command passes the shared declareTableArgument() directly as its
// declare step.
Command checkCommand()
{
    return {"check", "Tell whether the table file is sound: integrity, table, fields.",
            "Looks the table file over without changing it: SQLite's integrity check, the\n"
            "table bank and its four fields, the search indexes and whether they are\n"
            "current. Exits with 0 when the phone book can use the file, 1 when it cannot.",
            declareTableArgument, 1, run};
}

} // namespace phonebook::tool
