#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"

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
        QStringLiteral("The folder that holds bank.db, or the table file itself (the current folder by default)."),
        QStringLiteral("[DIR]"));
}

QString tablePath(const QCommandLineParser& parser, int index)
{
    const QStringList arguments = parser.positionalArguments();
    if (index >= arguments.size())
        return QDir::current().absoluteFilePath(kTableFile);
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
