// phonebook-db sync URL [DIR]: bring DIR/bank.db and a CardDAV address book into step.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/Progress.h"
#include "tools/phonebook-db/SyncLimits.h"
#include "tools/phonebook-db/SyncNotice.h"
#include "tools/phonebook-db/SyncSettings.h"

#include "common/CommandLine.h"

#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "data/PhoneBookPlace.h"
#include "platform/Error.h"
#include "platform/dav/CardDavClient.h"
#include "platform/secret/SecretStore.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace phonebook::tool {

namespace {

void declare(QCommandLineParser& parser)
{
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("The address book collection, e.g. https://host/user/contacts/. Left out: "
                                                "the one a first sync with --store-password set up for the menu's "
                                                "phone book."),
                                 QStringLiteral("[URL]"));
    declareTableArgument(parser);
    parser.addOption({QStringLiteral("user"),
                      QStringLiteral("The user name on the server (else the one in URL). Without one, no password is "
                                     "sent; a server that asks for one gets both asked for on the terminal."),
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
    parser.addOption({QStringLiteral("notify"),
                      QStringLiteral("Run as the sync units run it: where the sync needs the person (a conflict kept, "
                                     "the password refused, the server not reached for a day) say so once in a "
                                     "desktop notification.")});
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

// Asks on the terminal for the user name a server wants (it answered 401
// to a request without one). Without a terminal it fails, saying so.
QString askUser(const QString& host)
{
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw platform::Error(QStringLiteral("the server at %1 asks for a user name and password (401), and there is "
                                             "no terminal to ask on; give --user NAME")
                                  .arg(host));
    std::fprintf(tty, "user name at %s: ", host.toLocal8Bit().constData());
    std::fflush(tty);
    QByteArray line;
    for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';)
        line += char(c);
    std::fclose(tty);
    const QString user = QString::fromLocal8Bit(line).trimmed();
    if (user.isEmpty())
        throw platform::Error(QStringLiteral("no user name given for the server at %1").arg(host));
    return user;
}

// Where the password comes from: the environment when named; else the
// secret store (unless a new one is to be kept there); else the terminal.
// Says whether it came from the secret store.
bool findPassword(const QCommandLineParser& parser, platform::dav::Connection& connection,
                  const platform::secret::SecretStore& secrets, bool keep)
{
    if (parser.isSet(QStringLiteral("password-env"))) {
        const QString name = parser.value(QStringLiteral("password-env"));
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            throw platform::Error(QStringLiteral("no password: the environment variable %1 is not set").arg(name));
        connection.password = qEnvironmentVariable(name.toLocal8Bit().constData());
        return false;
    }
    const auto keptUnder = account(connection);
    QString noneKept = QStringLiteral("none is to be taken from the secret store with --store-password");
    if (!keep) {
        try {
            if (const auto password = secrets.lookup(keptUnder)) {
                connection.password = *password;
                return true;
            }
            noneKept = QStringLiteral("the secret store keeps none for %1 at %2")
                           .arg(connection.user, keptUnder.value(QStringLiteral("url")));
        } catch (const platform::secret::Unavailable& e) {
            noneKept = e.message();
        }
    }
    connection.password = askPassword(connection.user, connection.url.host(), noneKept);
    return false;
}

// The sync's line begins with "sync"; the tool says which phone book it was
// ("sync of /home/u/.local/share/phonebook/bank.db: 2 entries sent, ...").
QString namingTable(const QString& summary, const QString& table)
{
    const QString name = QDir::toNativeSeparators(table);
    const QLatin1StringView word("sync");
    if (summary.startsWith(word))
        return word + QStringLiteral(" of ") + name + summary.mid(word.size());
    return name + QStringLiteral(": ") + summary;
}

int syncWith(const QCommandLineParser& parser, SyncRun& done)
{
    const QStringList positional = parser.positionalArguments();
    // No URL at all: the address book a first sync set up.
    const std::optional<SyncSettings> settings = positional.isEmpty() ? readSyncSettings() : std::nullopt;
    if (positional.isEmpty() && !settings)
        throw UsageError(QStringLiteral("no sync has been set up, and no URL was given: set one up once with "
                                        "phonebook-db sync --store-password --user NAME URL (it writes %1)")
                             .arg(syncSettingsPath()));
    if (!settings && positional[0].isEmpty())
        throw UsageError(QStringLiteral("the address book's URL is missing"));
    const QString urlText = settings ? settings->url : positional[0];
    platform::dav::Connection connection;
    connection.url = QUrl(urlText);
    if (!connection.url.isValid() || connection.url.host().isEmpty())
        throw UsageError(QStringLiteral("'%1' is not a URL").arg(cli::withoutUserInfo(urlText)));
    if (!connection.url.password().isEmpty())
        throw UsageError(QStringLiteral("a password does not belong in the URL; use --password-env VAR or the terminal"));
    connection.user = parser.isSet(QStringLiteral("user")) ? parser.value(QStringLiteral("user"))
                      : settings                           ? settings->user
                                                           : connection.url.userName();
    done.server = connection.url.host();
    if (parser.isSet(QStringLiteral("user")) && connection.user.isEmpty())
        throw UsageError(QStringLiteral("the user name given with --user is empty"));
    const bool keep = parser.isSet(QStringLiteral("store-password"));
    if (connection.user.isEmpty() && (keep || parser.isSet(QStringLiteral("password-env"))))
        throw UsageError(QStringLiteral("no user name for the password: give --user NAME"));
    connection.caFile = parser.isSet(QStringLiteral("ca")) || !settings ? parser.value(QStringLiteral("ca")) : settings->caFile;
    connection.limits = syncLimits();
    const QString table = tablePath(parser, 1);

    // The client refuses a URL it will not use before any password is asked for.
    platform::dav::CardDavClient probe(connection);
    const platform::secret::SecretStore secrets(kSecretSchema);
    if (keep) {
        // Asked before the password is, so that it is not asked for in vain.
        try {
            secrets.lookup(account(connection));
        } catch (const platform::secret::Unavailable& e) {
            throw platform::Error(QStringLiteral("cannot keep the password: %1").arg(e.message()));
        }
    }
    // Without a user name, nothing is sent: a server that asks for none
    // (Xandikos, Radicale with "auth none") is synced so. One that answers
    // 401 gets a user name and password asked for, and the sync begins
    // again (nothing was written before its first request).
    const bool anonymous = connection.user.isEmpty();
    bool fromStore = anonymous ? false : findPassword(parser, connection, secrets, keep);

    // The sync counts the cards it takes from the server, not the entries they give.
    ProgressLine progress(ProgressLine::Unit::Cards);
    sync::SyncOptions options;
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.progress = progress.callback();
    std::unique_ptr<platform::dav::CardDavClient> client;
    const sync::SyncReport report = [&] {
        for (;;) {
            client = std::make_unique<platform::dav::CardDavClient>(connection);
            try {
                if (keep) {
                    // Only a password the server takes is kept: one request to see that.
                    client->state();
                    try {
                        secrets.store(QStringLiteral("Phone book: %1 at %2")
                                          .arg(connection.user, account(connection).value(QStringLiteral("url"))),
                                      account(connection), connection.password);
                    } catch (const platform::secret::Unavailable& e) {
                        throw platform::Error(QStringLiteral("cannot keep the password: %1").arg(e.message()));
                    }
                }
                return sync::syncTable(table, *client, options);
            } catch (const platform::dav::DavError& e) {
                if (e.kind() != platform::dav::DavError::Kind::Unauthorized)
                    throw;
                if (connection.user.isEmpty() && anonymous) {
                    connection.user = askUser(connection.url.host());
                    fromStore = findPassword(parser, connection, secrets, keep);
                    continue;
                }
                if (fromStore)
                    throw platform::Error(e.message() + QStringLiteral("; that password came from the secret store: "
                                                                       "give --store-password to replace it"));
                throw;
            }
        }
    }();
    for (const QString& notice : client->notices())
        err() << "phonebook-db: " << notice << '\n';
    out() << namingTable(report.summary(), table) << '\n';
    done.conflicts = report.conflicts;
    // The first sync of the menu's phone book that keeps its password sets
    // the sync up for the desktop: "Sync now" and the units take it from
    // here, and the one command that turns the units on is said.
    if (keep && !settings && !options.dryRun && isMenuPhoneBook(table)) {
        const QString ca = connection.caFile.isEmpty() ? QString() : QFileInfo(connection.caFile).absoluteFilePath();
        if (writeSyncSettings({urlText, connection.user, ca}))
            out() << "this sync is set up for the desktop (" << syncSettingsPath()
                  << "); to keep the phone book in step by itself, at login and every 15 minutes:\n"
                     "  systemctl --user enable --now phonebook-sync.timer\n";
    }
    return 0;
}

int run(const QCommandLineParser& parser)
{
    SyncRun done;
    if (!parser.isSet(QStringLiteral("notify")))
        return syncWith(parser, done);
    try {
        const int code = syncWith(parser, done);
        tellIfNeeded(SyncOutcome::InStep, done);
        return code;
    } catch (const platform::dav::DavError& e) {
        using Kind = platform::dav::DavError::Kind;
        tellIfNeeded(e.kind() == Kind::Unauthorized  ? SyncOutcome::PasswordRefused
                     : e.kind() == Kind::Unreachable ? SyncOutcome::Unreachable
                                                     : SyncOutcome::Failed,
                     done);
        throw;
    }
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
            "store (kept there with --store-password), else from the terminal. A server\n"
            "that asks for no password (Xandikos, Radicale with auth none) needs no --user.\n"
            "No server is trusted: an answer larger than its limit, or a request that takes\n"
            "longer than 10 minutes, ends the sync; an href outside the address book is\n"
            "ignored and said.\n"
            "Ends with one summary line; exits with 1 and one line when the server cannot\n"
            "be reached, refuses the password, is no address book or sends what is refused.",
            declare, 2, run};
}

} // namespace phonebook::tool
