// Where the sync's password comes from: the desktop's secret store (GNOME
// Keyring on a private session bus), the terminal (a pseudo-terminal of the
// test's), or an environment variable; against Radicale on 127.0.0.1. The
// password is never seen in what the tool says, nor in a file in the clear.

#include "testkit/Radicale.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SecretService.h"
#include "tests/support/TempTable.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using testing_support::Radicale;
using testing_support::SecretService;
using testing_support::TempTable;
using TEntry = testing_support::Entry;

namespace {

const QString kSchema = QStringLiteral("org.example.phonebook.CardDav");

struct Said {
    int exitCode = -1;
    QString text;        // standard output and error, or all the terminal showed
    bool echoes = false; // the terminal, once the tool has ended, shows what is typed
    int signal = 0;      // what ended the tool, if a signal did
};

// The tool with no terminal to ask on (a session of its own, as under cron).
Said withoutTerminal(const QStringList& arguments, const QProcessEnvironment& env)
{
    const testing_support::ProgramBytes run =
        testing_support::runProgramBytes(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), arguments, QString(), env, {},
                                         60'000, testing_support::Session::NoTerminal);
    return {run.exitCode, QString::fromUtf8(run.out + run.err)};
}

// The tool on a terminal of its own. Once it asks for the password, `keys`
// are typed (a password and "\n", or "\x03" for Ctrl+C); the text is all the
// terminal shows, so a password echoed back would be in it.
// Each question met in turn (its start, as shown) gets its keys typed.
using Answers = QList<std::pair<QByteArray, QByteArray>>;

Said onTerminal(const QStringList& arguments, const QProcessEnvironment& env, const Answers& answers)
{
    std::vector<QByteArray> args{QFile::encodeName(qEnvironmentVariable("PHONEBOOK_DB_TOOL"))};
    for (const QString& a : arguments)
        args.push_back(a.toUtf8());
    std::vector<QByteArray> vars;
    for (const QString& v : env.toStringList())
        vars.push_back(v.toUtf8());
    std::vector<char*> argv, envp;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    for (QByteArray& v : vars)
        envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    QByteArray screen;
    qsizetype asked = 0; // questions answered
    qsizetype seen = 0;  // of the screen, where the next question is looked for
    const QDeadlineTimer deadline(60'000);
    for (;;) {
        pollfd fd{terminal, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0 || deadline.hasExpired())
            break;
        if (!(fd.revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO: the tool is gone and the terminal with it
        screen.append(buffer, n);
        if (asked < answers.size() && screen.indexOf(answers[asked].first, seen) >= 0) {
            seen = screen.indexOf(answers[asked].first, seen) + answers[asked].first.size();
            const QByteArray& keys = answers[asked++].second;
            if (write(terminal, keys.constData(), keys.size()) != keys.size())
                break;
        }
    }
    if (deadline.hasExpired())
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    termios after{};
    const bool echoes = tcgetattr(terminal, &after) == 0 && (after.c_lflag & ECHO);
    close(terminal);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(screen), echoes,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

Said onTerminal(const QStringList& arguments, const QProcessEnvironment& env, const QByteArray& keys)
{
    return onTerminal(arguments, env, Answers{{"password for ", keys}});
}

// Whether any file under `folder` holds `secret` as it is (UTF-8 or UTF-16).
bool inTheClear(const QString& folder, const QString& secret)
{
    const QByteArray utf8 = secret.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        if (text.contains(utf8) || text.contains(utf16)) {
            qWarning("%s holds the password", qPrintable(file.fileName()));
            return true;
        }
    }
    return false;
}

} // namespace

class TestSyncPassword : public QObject {
    Q_OBJECT

    Radicale server_;
    SecretService keyring_;                          // GNOME Keyring on a bus
    SecretService bareBus_{SecretService::Keyring::Off}; // a bus with no Secret Service
    QTemporaryDir noBus_;                             // home and runtime folders of a machine without a bus
    QString keyringMissing_;                         // why the keyring cases are skipped
    int books_ = 0;
    QString book_;

    QString url() const { return server_.url(book_).toString(); }
    QStringList syncArguments(const TempTable& table, const QStringList& options = {}) const
    {
        return QStringList{QStringLiteral("sync"), QStringLiteral("--user"), server_.user()} + options
               + QStringList{url(), table.dir()};
    }
    QStringList keptUnder() const
    {
        return {QStringLiteral("xdg:schema"), kSchema, QStringLiteral("url"), url(), QStringLiteral("user"),
                server_.user()};
    }
    static QProcessEnvironment withPassword(QProcessEnvironment env, const QString& password)
    {
        env.insert(QStringLiteral("SYNC_PASSWORD"), password);
        return env;
    }
    // The three desktops without a password kept for the case's address book.
    QProcessEnvironment desktop(const QString& name)
    {
        if (name == u"no session bus")
            return SecretService::withoutBus(noBus_.path());
        if (name == u"a bus without a Secret Service")
            return bareBus_.environment();
        return keyring_.environment();
    }
    static QString summary(const TempTable& table, int sent, int received)
    {
        return QStringLiteral("sync of %1: %2 sent, %3 received, 0 deleted here, 0 deleted there\n")
            .arg(table.path())
            .arg(sent == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(sent))
            .arg(received);
    }
    static QByteArray card(const QByteArray& uid, const QByteArray& family, const QByteArray& tel)
    {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + family + "\r\nN:" + family
               + ";;;;\r\nTEL;TYPE=CELL:" + tel + "\r\nEND:VCARD\r\n";
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.error()));
        QVERIFY2(bareBus_.start(), qPrintable(bareBus_.error()));
        if (!keyring_.start())
            keyringMissing_ = keyring_.error();
    }
    void init()
    {
        book_ = QStringLiteral("contacts%1").arg(++books_);
        QVERIFY(server_.makeAddressBook(book_));
        const QByteArray tag = QTest::currentDataTag();
        const bool bare = tag == "no session bus" || tag == "a bus without a Secret Service";
        if (!bare && !keyringMissing_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no keyring to test against: ") + keyringMissing_));
    }

    // --store-password keeps what the server took; later syncs ask for none.
    void keptThenSyncedWithout_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("lastSlash"); // the URL as given when it is kept
        QTest::newRow("from the environment") << false << true;
        QTest::newRow("typed on the terminal") << true << true;
        QTest::newRow("kept for the URL without its last slash") << false << false;
    }
    void keptThenSyncedWithout()
    {
        QFETCH(bool, typed);
        QFETCH(bool, lastSlash);
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QStringList keep = syncArguments(table, {QStringLiteral("--store-password")});
        if (!lastSlash)
            keep[keep.size() - 2].chop(1);
        const Said kept = typed ? onTerminal(keep, keyring_.environment(), server_.password().toUtf8() + '\n')
                                : withoutTerminal(keep << QStringLiteral("--password-env") << QStringLiteral("SYNC_PASSWORD"),
                                                  withPassword(keyring_.environment(), server_.password()));
        QCOMPARE(kept.exitCode, 0);
        if (typed) {
            QVERIFY2(kept.text.startsWith(QStringLiteral("password for alice at 127.0.0.1: ")), qPrintable(kept.text));
            QVERIFY2(kept.text.endsWith(summary(table, 1, 0).replace(u'\n', QStringLiteral("\r\n"))), qPrintable(kept.text));
        } else {
            QCOMPARE(kept.text, summary(table, 1, 0));
        }
        QVERIFY(!kept.text.contains(server_.password()));
        QCOMPARE(keyring_.lookup(keptUnder()), server_.password());

        QCOMPARE(server_.put(book_, QStringLiteral("b.vcf"), card("b", "Bahrami", "0922")), 201);
        const Said later = withoutTerminal(syncArguments(table), keyring_.environment());
        QCOMPARE(later.text, summary(table, 0, 1));
        QCOMPARE(later.exitCode, 0);
        QCOMPARE(table.entries().size(), 2u);
        QVERIFY(!inTheClear(table.dir(), server_.password()));
        QVERIFY(!inTheClear(keyring_.environment().value(QStringLiteral("HOME")), server_.password()));
    }

    // The first sync of the menu's phone book that keeps its password sets it
    // up for the desktop: the URL and the user in sync.conf (never the
    // password), the command that turns the units on said; a sync given no
    // URL then takes that address book, and the menu's phone book.
    void setUpForTheDesktop()
    {
        QTemporaryDir home, elsewhere;
        QProcessEnvironment env = keyring_.environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        const QString menu = home.filePath(QStringLiteral("data/phonebook"));
        QCOMPARE(withoutTerminal({QStringLiteral("create"), menu}, env).exitCode, 0);
        QCOMPARE(server_.put(book_, QStringLiteral("a.vcf"), card("a", "Alavi", "0911")), 201);

        const Said first = withoutTerminal(
            {QStringLiteral("sync"), QStringLiteral("--store-password"), QStringLiteral("--password-env"),
             QStringLiteral("SYNC_PASSWORD"), QStringLiteral("--user"), server_.user(), url(), menu},
            withPassword(env, server_.password()));
        QCOMPARE(first.exitCode, 0);
        const QString settings = home.filePath(QStringLiteral("config/phonebook/sync.conf"));
        QCOMPARE(first.text, QStringLiteral("sync of %1/bank.db: 0 entries sent, 1 received, 0 deleted here, 0 deleted there\n"
                                            "this sync is set up for the desktop (%2); to keep the phone book in step by "
                                            "itself, at login and every 15 minutes:\n"
                                            "  systemctl --user enable --now phonebook-sync.timer\n")
                                 .arg(menu, settings));
        QFile written(settings);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nurl=%1\nuser=%2\n").arg(url(), server_.user())), qPrintable(text));
        QVERIFY(!inTheClear(home.path(), server_.password()));

        // Later, in a folder without bank.db and with no URL: the address
        // book set up, the password from the secret store, the menu's phone
        // book; no second "set up" line.
        QCOMPARE(server_.put(book_, QStringLiteral("b.vcf"), card("b", "Bahrami", "0922")), 201);
        QProcess later;
        later.setProcessEnvironment(env);
        later.setWorkingDirectory(elsewhere.path());
        later.setChildProcessModifier([] { setsid(); });
        later.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), {QStringLiteral("sync")});
        QVERIFY(later.waitForFinished(60'000));
        QCOMPARE(QString::fromUtf8(later.readAllStandardError()), QString());
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(later.readAllStandardOutput()),
                 QStringLiteral("sync of %1/bank.db: 0 entries sent, 1 received, 0 deleted here, 0 deleted there\n").arg(menu));
    }

    // A password the server refuses is not kept.
    void refusedPasswordNotKept()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said said = withoutTerminal(
            syncArguments(table, {QStringLiteral("--store-password"), QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD")}),
            withPassword(keyring_.environment(), QStringLiteral("not-it")));
        QCOMPARE(said.text, QStringLiteral("phonebook-db: the server refused the user name or password (401)\n"));
        QCOMPARE(said.exitCode, 1);
        QCOMPARE(keyring_.lookup(keptUnder()), std::nullopt);
        QVERIFY(server_.cards(book_).isEmpty());
    }

    // A kept password the server no longer takes says so, and is replaced.
    void keptPasswordRefused()
    {
        QVERIFY(keyring_.store(QStringLiteral("old"), keptUnder(), QStringLiteral("old-password")));
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said refused = withoutTerminal(syncArguments(table), keyring_.environment());
        QCOMPARE(refused.text, QStringLiteral("phonebook-db: the server refused the user name or password (401); that "
                                              "password came from the secret store: give --store-password to replace it\n"));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(!refused.text.contains(QStringLiteral("old-password")));

        const Said replaced = withoutTerminal(
            syncArguments(table, {QStringLiteral("--store-password"), QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD")}),
            withPassword(keyring_.environment(), server_.password()));
        QCOMPARE(replaced.text, summary(table, 1, 0));
        QCOMPARE(keyring_.lookup(keptUnder()), server_.password());
        QCOMPARE(withoutTerminal(syncArguments(table), keyring_.environment()).text, summary(table, 0, 0));
    }

    // A password kept in a keyring locked since is not taken for none.
    void keptInALockedKeyring()
    {
        SecretService locked; // a desktop of its own: the case's keyring stays locked
        QVERIFY2(locked.start(), qPrintable(locked.error()));
        QVERIFY(locked.store(QStringLiteral("kept"), keptUnder(), server_.password()));
        QVERIFY(locked.lock());
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const QString why = QStringLiteral("the secret store keeps the password locked (unlock the keyring, as a "
                                           "login to the desktop does)");
        const Said failed = withoutTerminal(syncArguments(table), locked.environment());
        QCOMPARE(failed.text, QStringLiteral("phonebook-db: no password: %1, and there is no terminal to ask on; name "
                                             "an environment variable that holds it with --password-env VAR\n")
                                  .arg(why));
        QCOMPARE(failed.exitCode, 1);
        const Said keep = withoutTerminal(
            syncArguments(table, {QStringLiteral("--store-password"), QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD")}),
            withPassword(locked.environment(), server_.password()));
        QCOMPARE(keep.text, QStringLiteral("phonebook-db: cannot keep the password: %1\n").arg(why));
        QCOMPARE(keep.exitCode, 1);
        // On a terminal the password is asked for instead.
        const Said typed = onTerminal(syncArguments(table), locked.environment(), server_.password().toUtf8() + '\n');
        QVERIFY2(typed.text.endsWith(summary(table, 1, 0).replace(u'\n', QStringLiteral("\r\n"))), qPrintable(typed.text));
        QCOMPARE(typed.exitCode, 0);
    }

    // With no password kept (or no store to keep one in), the terminal is asked.
    void noPasswordKept_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("no session bus") << "no secret store is running (no session bus: ";
        QTest::newRow("a bus without a Secret Service") << "no secret store is running (no Secret Service on the session bus)";
        QTest::newRow("a keyring without it") << "the secret store keeps none for alice at ";
    }
    void noPasswordKept()
    {
        QFETCH(QString, why);
        const QProcessEnvironment env = desktop(QString::fromLatin1(QTest::currentDataTag()));
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        // Nowhere to ask: one line, nothing sent.
        const Said failed = withoutTerminal(syncArguments(table), env);
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.text.startsWith(QStringLiteral("phonebook-db: no password: ") + why), qPrintable(failed.text));
        QVERIFY2(failed.text.endsWith(QStringLiteral(", and there is no terminal to ask on; name an environment "
                                                     "variable that holds it with --password-env VAR\n")),
                 qPrintable(failed.text));
        QCOMPARE(failed.text.count(u'\n'), 1);
        QVERIFY(server_.cards(book_).isEmpty());
        // On a terminal: asked, typed unseen, synced.
        const Said typed = onTerminal(syncArguments(table), env, server_.password().toUtf8() + '\n');
        QVERIFY2(typed.text.startsWith(QStringLiteral("password for alice at 127.0.0.1: ")), qPrintable(typed.text));
        QVERIFY2(!typed.text.contains(server_.password()), qPrintable(typed.text));
        QVERIFY2(typed.text.endsWith(summary(table, 1, 0).replace(u'\n', QStringLiteral("\r\n"))), qPrintable(typed.text));
        QCOMPARE(typed.exitCode, 0);
        QVERIFY(typed.echoes);
        QCOMPARE(server_.cards(book_).size(), 1);
        // A wrong one typed is the server's refusal.
        const Said wrong = onTerminal(syncArguments(table), env, "not-it\n");
        QVERIFY2(wrong.text.endsWith(QStringLiteral("phonebook-db: the server refused the user name or password (401)\r\n")),
                 qPrintable(wrong.text));
        QCOMPARE(wrong.exitCode, 1);
    }

    // No user given, and the server asks for one (401): the user name and
    // then the password are asked for on the terminal, and the sync made.
    void userAskedFor()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said typed = onTerminal({QStringLiteral("sync"), url(), table.dir()}, desktop(QStringLiteral("no session bus")),
                                      {{"user name at 127.0.0.1: ", server_.user().toUtf8() + '\n'},
                                       {"password for alice at 127.0.0.1: ", server_.password().toUtf8() + '\n'}});
        QVERIFY2(typed.text.startsWith(QStringLiteral("user name at 127.0.0.1: alice\r\npassword for alice at 127.0.0.1: ")),
                 qPrintable(typed.text));
        QVERIFY2(!typed.text.contains(server_.password()), qPrintable(typed.text));
        QVERIFY2(typed.text.endsWith(summary(table, 1, 0).replace(u'\n', QStringLiteral("\r\n"))), qPrintable(typed.text));
        QCOMPARE(typed.exitCode, 0);
        QVERIFY(typed.echoes);
        QCOMPARE(server_.cards(book_).size(), 1);
    }

    // Ctrl+C at the question ends the tool and gives the terminal its echo back.
    void interruptedAtTheQuestion()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said said = onTerminal(syncArguments(table), desktop(QStringLiteral("no session bus")), "\x03");
        QVERIFY2(said.text.startsWith(QStringLiteral("password for alice at 127.0.0.1: ")), qPrintable(said.text));
        QCOMPARE(said.signal, SIGINT);
        QVERIFY(said.echoes);
        QVERIFY(server_.cards(book_).isEmpty());
    }

    // --store-password with no secret store fails before asking or sending.
    void keepWithoutSecretStore_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("no session bus") << "no secret store is running (no session bus: ";
        QTest::newRow("a bus without a Secret Service") << "no secret store is running (no Secret Service on the session bus)";
    }
    void keepWithoutSecretStore()
    {
        QFETCH(QString, why);
        const QProcessEnvironment env = desktop(QString::fromLatin1(QTest::currentDataTag()));
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said typed = onTerminal(syncArguments(table, {QStringLiteral("--store-password")}), env, server_.password().toUtf8() + '\n');
        QVERIFY2(typed.text.startsWith(QStringLiteral("phonebook-db: cannot keep the password: ") + why), qPrintable(typed.text));
        QCOMPARE(typed.text.count(u'\n'), 1);
        QCOMPARE(typed.exitCode, 1);
        QVERIFY(server_.cards(book_).isEmpty());
        QVERIFY(!QFileInfo::exists(table.dir() + QStringLiteral("/bank.sync.db")));
    }
};

QTEST_GUILESS_MAIN(TestSyncPassword)
#include "tst_sync_password.moc"
