#include "tools/phonebook-db/Command.h"

#include "data/PhoneBookFile.h"

#include <QCommandLineParser>
#include <QDir>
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
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("The folder that holds bank.db (the current folder by default)."),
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
    return QDir(given).absoluteFilePath(kTableFile);
}

} // namespace phonebook::tool
