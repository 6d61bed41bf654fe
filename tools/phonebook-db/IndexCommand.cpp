// phonebook-db index [DIR]: add the search indexes an older file lacks, rebuild stale ones.

#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace phonebook::tool {

namespace {

// repairSearchIndexes() does all the work and returns both counts; what follows only reports them,
// so nothing is printed if it throws.
int run(const QCommandLineParser& parser)
{
    // No index is passed because DIR is the first argument here; import and export pass 1, since
    // FILE comes before it there.
    const QString path = tablePath(parser);
    const IndexRepair repair = repairSearchIndexes(path);
    const QString one = QStringLiteral("search index"), many = QStringLiteral("search indexes");
    out() << "added " << counted(repair.added, one, many) << " to " << QDir::toNativeSeparators(path) << '\n';
    // The "added" line is printed even for zero, but this one only when something was rebuilt.
    if (repair.rebuilt > 0)
        out() << "rebuilt " << counted(repair.rebuilt, QStringLiteral("stale ") + one, QStringLiteral("stale ") + many)
              << " in " << QDir::toNativeSeparators(path) << '\n';
    return 0;
}

} // namespace

Command indexCommand()
{
    return {"index", "Add the search indexes an older file lacks, rebuild stale ones.",
            "Adds the indexes on the folded first name, family name and address that\n"
            "make searches quick, where the table file lacks them, and builds again those\n"
            "that no longer match the program's folding. Entries are not changed.",
            declareTableArgument, 1, run};
}

} // namespace phonebook::tool
