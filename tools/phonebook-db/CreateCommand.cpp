// phonebook-db create [DIR]: a new, empty bank.db, never over an existing file.

#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"
#include "platform/Error.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace phonebook::tool {

namespace {

int run(const QCommandLineParser& parser)
{
    const QString path = tablePath(parser);
    // The menu's phone book is made with its folder, as the menu's first
    // start makes it; anywhere else a folder that does not exist is a typing
    // mistake, and is said to be.
    if (menuPhoneBookNotMade(path) && !QDir().mkpath(QFileInfo(path).absolutePath()))
        throw platform::Error(QStringLiteral("the folder %1 could not be made")
                                  .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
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
