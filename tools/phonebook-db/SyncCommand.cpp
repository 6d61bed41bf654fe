// phonebook-db sync URL [DIR]: bring DIR/bank.db and a CardDAV address book into step.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/Progress.h"

#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "platform/Error.h"
#include "platform/dav/CardDavClient.h"
#include "platform/secret/SecretStore.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iterator>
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
                                     "the password is taken from the desktop's secret store, or else asked for on "
                                     "the terminal."),
                      QStringLiteral("VAR")});
    parser.addOption({QStringLiteral("store-password"),
                      QStringLiteral("Keep the password (from the terminal or --password-env) in the desktop's secret "
                                     "store once the server has taken it, replacing one kept before; later syncs of "
                                     "this address book and user need no password.")});
    parser.addOption({QStringLiteral("ca"), QStringLiteral("Trust the certificate authorities in FILE (PEM) as well."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Say what would change on each side; change nothing.")});
}

// The secret store keeps one password per address book and user.
const QString kSecretSchema = QStringLiteral("org.example.phonebook.CardDav");

platform::secret::SecretStore::Attributes account(const platform::dav::Connection& connection)
{
    // The address book as the client takes it: no user in it, one slash at the end.
    QUrl url = connection.url.adjusted(QUrl::RemoveUserInfo);
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return {{QStringLiteral("url"), url.toString()}, {QStringLiteral("user"), connection.user}};
}

// The terminal as it was before echo went off, put back if the tool is
// stopped at the question (Ctrl+C, a hang-up), so the shell is not left
// without echo.
int quietTerminal = -1;
termios loudTerminal{};
constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void giveEchoBack(int signal)
{
    tcsetattr(quietTerminal, TCSANOW, &loudTerminal);
    [[maybe_unused]] const auto written = write(quietTerminal, "\n", 1);
    raise(signal); // the default action again (SA_RESETHAND), at once (SA_NODEFER)
}

// Asks on the terminal, without echo, so the password is never shown. Without
// a terminal it fails, saying why the secret store had none (`noneKept`).
QString askPassword(const QString& user, const QString& host, const QString& noneKept)
{
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw platform::Error(QStringLiteral("no password: %1, and there is no terminal to ask on; name an "
                                             "environment variable that holds it with --password-env VAR")
                                  .arg(noneKept));
    // Echo goes off before the question is seen, so nothing typed after it
    // is shown (or thrown away with the input the switch flushes).
    termios saved{};
    const bool terminal = tcgetattr(fileno(tty), &saved) == 0;
    struct sigaction before[std::size(kStoppingSignals)];
    if (terminal) {
        quietTerminal = fileno(tty);
        loudTerminal = saved;
        struct sigaction restore {};
        restore.sa_handler = giveEchoBack;
        restore.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(kStoppingSignals); ++i)
            sigaction(kStoppingSignals[i], &restore, &before[i]);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    std::fprintf(tty, "password for %s at %s: ", user.toLocal8Bit().constData(), host.toLocal8Bit().constData());
    std::fflush(tty);
    QByteArray line;
    for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';)
        line += char(c);
    if (terminal) {
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
        for (std::size_t i = 0; i < std::size(kStoppingSignals); ++i)
            sigaction(kStoppingSignals[i], &before[i], nullptr);
    }
    std::fputc('\n', tty);
    std::fclose(tty);
    const QString password = QString::fromLocal8Bit(line);
    line.fill('\0');
    return password;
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
    const platform::secret::SecretStore secrets(kSecretSchema);
    const auto keptUnder = account(connection);
    const bool keep = parser.isSet(QStringLiteral("store-password"));
    if (keep) {
        // Asked before the password is, so that it is not asked for in vain.
        try {
            secrets.lookup(keptUnder);
        } catch (const platform::secret::Unavailable& e) {
            throw platform::Error(QStringLiteral("cannot keep the password: %1").arg(e.message()));
        }
    }
    // From the environment when named; else from the secret store (unless a
    // new one is to be kept there); else from the terminal.
    bool fromStore = false;
    if (parser.isSet(QStringLiteral("password-env"))) {
        const QString name = parser.value(QStringLiteral("password-env"));
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            throw platform::Error(QStringLiteral("no password: the environment variable %1 is not set").arg(name));
        connection.password = qEnvironmentVariable(name.toLocal8Bit().constData());
    } else {
        QString noneKept = QStringLiteral("none is to be taken from the secret store with --store-password");
        if (!keep) {
            try {
                if (const auto password = secrets.lookup(keptUnder)) {
                    connection.password = *password;
                    fromStore = true;
                } else {
                    noneKept = QStringLiteral("the secret store keeps none for %1 at %2")
                                   .arg(connection.user, keptUnder.value(QStringLiteral("url")));
                }
            } catch (const platform::secret::Unavailable& e) {
                noneKept = e.message();
            }
        }
        if (!fromStore)
            connection.password = askPassword(connection.user, connection.url.host(), noneKept);
    }
    platform::dav::CardDavClient client(connection);
    if (keep) {
        // Only a password the server takes is kept: one request to see that.
        client.state();
        try {
            secrets.store(QStringLiteral("Phone book: %1 at %2").arg(connection.user, keptUnder.value(QStringLiteral("url"))),
                          keptUnder, connection.password);
        } catch (const platform::secret::Unavailable& e) {
            throw platform::Error(QStringLiteral("cannot keep the password: %1").arg(e.message()));
        }
    }

    // The sync counts the cards it takes from the server, not the entries they give.
    ProgressLine progress(ProgressLine::Unit::Cards);
    sync::SyncOptions options;
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.progress = progress.callback();
    const sync::SyncReport report = [&] {
        try {
            return sync::syncTable(table, client, options);
        } catch (const platform::dav::DavError& e) {
            if (fromStore && e.kind() == platform::dav::DavError::Kind::Unauthorized)
                throw platform::Error(e.message() + QStringLiteral("; that password came from the secret store: "
                                                                   "give --store-password to replace it"));
            throw;
        }
    }();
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
            "The password comes from --password-env VAR, else from the desktop's secret\n"
            "store (kept there with --store-password), else from the terminal.\n"
            "Ends with one summary line; exits with 1 and one line when the server cannot\n"
            "be reached, refuses the password or is no address book.",
            declare, 2, run};
}

} // namespace phonebook::tool
