// phonebook-db create [DIR]: a new, empty bank.db, never over an existing file.

#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace phonebook::tool {

namespace {

int run(const QCommandLineParser& parser)
{
    const QString path = tablePath(parser);
    createTableFile(path);
    out() << "created an empty phone book: " << QDir::toNativeSeparators(path) << '\n';
    return 0;
}

} // namespace

Command createCommand()
{
    return {"create", "Make a new, empty bank.db (never over an existing file).",
            "Makes a new, empty phone-book table file, with its search indexes. A file\n"
            "that exists already is left as it is.",
            declareTableArgument, 1, run};
}

} // namespace phonebook::tool
