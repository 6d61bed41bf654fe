#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"
#include "data/PhoneBookPlace.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace phonebook::tool {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

void declareTableArgument(QCommandLineParser& parser)
{
    parser.addPositionalArgument(
        QStringLiteral("DIR"),
        QStringLiteral("The folder that holds bank.db, or the table file itself. Without it: bank.db in the current "
                       "folder when there is one, else the phone book the menu opens (%1).")
            .arg(QDir::toNativeSeparators(menuPhoneBookFile())),
        QStringLiteral("[DIR]"));
}

QString tablePath(const QCommandLineParser& parser, int index)
{
    const QStringList arguments = parser.positionalArguments();
    if (index >= arguments.size()) {
        // Anything named bank.db here, a link to nothing too, is the one
        // meant (the command explains what is wrong with it); only a folder
        // without one falls back to the menu's.
        const QFileInfo here(QDir::current().absoluteFilePath(kTableFile));
        return here.exists() || here.isSymLink() ? here.absoluteFilePath() : menuPhoneBookFile();
    }
    const QString& given = arguments[index];
    if (given.isEmpty())
        throw UsageError(QStringLiteral("an empty name is neither a folder nor a file (the current folder is '.')"));
    const QFileInfo info(given);
    // A folder, or a link to one, holds bank.db; anything else there (even a
    // link to nothing) is the file itself, for the command to judge. A name
    // with nothing behind it is a file when it ends in ".db", else a folder
    // the command will say does not exist.
    if (info.isDir())
        return QDir(given).absoluteFilePath(kTableFile);
    if (info.exists() || info.isSymLink() || given.endsWith(QStringLiteral(".db")))
        return info.absoluteFilePath();
    return QDir(given).absoluteFilePath(kTableFile);
}

} // namespace phonebook::tool
