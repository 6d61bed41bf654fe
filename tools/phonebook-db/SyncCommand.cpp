// phonebook-db sync URL [DIR]: bring DIR/bank.db and a CardDAV address book into step.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/Progress.h"

#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "platform/Error.h"
#include "platform/dav/CardDavClient.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace phonebook::tool {

namespace {

void declare(QCommandLineParser& parser)
{
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("The address book collection, e.g. https://host/user/contacts/."),
                                 QStringLiteral("URL"));
    declareTableArgument(parser);
    parser.addOption({QStringLiteral("user"), QStringLiteral("The user name on the server (else the one in URL)."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("password-env"),
                      QStringLiteral("Read the password from the environment variable VAR (for scripts); without it "
                                     "the password is asked for on the terminal."),
                      QStringLiteral("VAR")});
    parser.addOption({QStringLiteral("ca"), QStringLiteral("Trust the certificate authorities in FILE (PEM) as well."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Say what would change on each side; change nothing.")});
}

// Asks on the terminal, without echo, so the password is never shown.
QString askPassword(const QString& user, const QString& host)
{
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw platform::Error(QStringLiteral("no password: there is no terminal to ask on; name an environment "
                                             "variable that holds it with --password-env VAR"));
    std::fprintf(tty, "password for %s at %s: ", user.toLocal8Bit().constData(), host.toLocal8Bit().constData());
    std::fflush(tty);
    termios saved{};
    const bool terminal = tcgetattr(fileno(tty), &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    QByteArray line;
    for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';)
        line += char(c);
    if (terminal)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fputc('\n', tty);
    std::fclose(tty);
    return QString::fromLocal8Bit(line);
}

int run(const QCommandLineParser& parser)
{
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || positional[0].isEmpty())
        throw UsageError(QStringLiteral("the address book's URL is missing"));
    platform::dav::Connection connection;
    connection.url = QUrl(positional[0]);
    if (!connection.url.isValid() || connection.url.host().isEmpty())
        throw UsageError(QStringLiteral("'%1' is not a URL").arg(positional[0]));
    connection.user = parser.isSet(QStringLiteral("user")) ? parser.value(QStringLiteral("user"))
                                                           : connection.url.userName();
    if (connection.user.isEmpty())
        throw UsageError(QStringLiteral("no user name: give --user NAME"));
    if (!connection.url.password().isEmpty())
        throw UsageError(QStringLiteral("a password does not belong in the URL; use --password-env VAR or the terminal"));
    connection.caFile = parser.value(QStringLiteral("ca"));
    const QString table = tablePath(parser, 1);

    // The client refuses a URL it will not use before any password is asked for.
    platform::dav::CardDavClient probe(connection);
    if (parser.isSet(QStringLiteral("password-env"))) {
        const QString name = parser.value(QStringLiteral("password-env"));
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            throw platform::Error(QStringLiteral("no password: the environment variable %1 is not set").arg(name));
        connection.password = qEnvironmentVariable(name.toLocal8Bit().constData());
    } else {
        connection.password = askPassword(connection.user, connection.url.host());
    }
    platform::dav::CardDavClient client(connection);

    // The sync counts the cards it takes from the server, not the entries they give.
    ProgressLine progress(ProgressLine::Unit::Cards);
    sync::SyncOptions options;
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.progress = progress.callback();
    const sync::SyncReport report = sync::syncTable(table, client, options);
    out() << report.summary() << '\n';
    return 0;
}

} // namespace

Command syncCommand()
{
    return {"sync", "Bring bank.db and a CardDAV address book into step, both ways.",
            "Sends what changed here since the last sync to the address book at URL and\n"
            "takes what changed there: entries added, changed and deleted, one entry per\n"
            "telephone number of a card. An entry changed on both sides is kept twice,\n"
            "here and there. The bookkeeping is kept beside the table, in bank.sync.db.\n"
            "Ends with one summary line; exits with 1 and one line when the server cannot\n"
            "be reached, refuses the password or is no address book.",
            declare, 2, run};
}

} // namespace phonebook::tool
