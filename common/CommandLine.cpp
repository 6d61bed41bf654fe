#include "common/CommandLine.h"

#include "common/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace phonebook::cli {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Show the version and exit."));
}

QString versionLine(const QString& program)
{
    return program + u' ' + QStringLiteral(PHONEBOOK_VERSION);
}

QString helpText(const QCommandLineParser& parser, const QString& usage)
{
    QString text = parser.helpText();
    const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(started))
        text.replace(0, started.size(), QStringLiteral("Usage: ") + usage);
    return text;
}

QString parseError(const QCommandLineParser& parser, const QStringList& arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        QString text = parser.errorText();
        if (text.endsWith(u'.'))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    const QString& name = unknown.first();
    QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--")
            break;
        const QString bare = argument.section(u'=', 0, 0);
        const qsizetype dashes = bare.startsWith(u"--") ? 2 : bare.startsWith(u'-') ? 1 : 0;
        if (dashes > 0 && QStringView(bare).mid(dashes) == name) {
            typed = bare;
            break;
        }
    }
    return QStringLiteral("unknown option '%1'").arg(typed);
}

QString withoutUserInfo(const QString& argument)
{
    // By the text, not by QUrl: the argument may be no URL QUrl takes
    // ("https://alice:secret@/path"), and is echoed just then.
    const qsizetype scheme = argument.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = argument.size();
    for (const QChar c : {u'/', u'?', u'#'})
        if (const qsizetype at = argument.indexOf(c, start); at >= 0)
            end = std::min(end, at);
    const qsizetype at = argument.lastIndexOf(u'@', end - 1);
    if (at < start || end == 0)
        return argument;
    return argument.left(start) + argument.mid(at + 1);
}

int usageError(const QString& program, const QString& problem, const QString& help)
{
    QTextStream err(stderr);
    err << program << ": " << problem << "\n\n" << help;
    return kUsage;
}

int print(const QString& text)
{
    QTextStream out(stdout);
    out << text;
    return kSuccess;
}

} // namespace phonebook::cli
