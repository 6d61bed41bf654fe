// phonebook-db sync as a user runs it, against a small server of the test's
// own on 127.0.0.1: one that asks for no password, one that asks, one that
// is broken or hostile. Each failure is one line that names its cause, the
// table is left as it was, and no password (nor a URL's user information)
// is ever in what the tool says.

#include "testkit/FakeCardDavServer.h"
#include "tests/support/Folders.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempTable.h"

#include <QFile>
#include <QTest>

using testing_support::FakeCardDavServer;
using testing_support::fileDigest;
using testing_support::TempTable;

Q_DECLARE_METATYPE(FakeCardDavServer::Reply)

namespace {

struct Said {
    int exitCode = -1;
    QString out;
    QString err;
};

// The tool with no terminal to ask on (a session of its own, as under cron),
// while this thread's event loop serves the test's server.
Said runTool(const QStringList& arguments, const QStringList& environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    const testing_support::ProgramBytes run =
        testing_support::runProgramBytes(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), arguments, QString(), env, {},
                                         60'000, testing_support::Session::NoTerminal);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QByteArray card(const QByteArray& uid, const QByteArray& family, const QByteArray& name, const QByteArray& tel)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + ' ' + family + "\r\nN:" + family + ';' + name
           + ";;;\r\nTEL;TYPE=CELL:" + tel + "\r\nEND:VCARD\r\n";
}

const QString kQuick = QStringLiteral("PHONEBOOK_SYNC_LIMITS=silence=1,deadline=1.5,answer=65536,listing=262144,cards=100");

} // namespace

class TestSyncTool : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCardDavServer> server_;

    QString url() const { return server_->url().toString(); }

private slots:
    void init()
    {
        server_ = std::make_unique<FakeCardDavServer>();
        QVERIFY(server_->listen());
    }

    // A server that asks for no password is synced without --user, and
    // nothing that looks like credentials is sent to it.
    void withoutPassword()
    {
        server_->cards.insert("b.vcf", card("b", "Bahrami", "Babak", "0922"));
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const Said said = runTool({QStringLiteral("sync"), url(), table.dir()});
        QCOMPARE(said.err, QString());
        QCOMPARE(said.out, "sync of " + table.path() + ": 1 entry sent, 1 received, 0 deleted here, 0 deleted there\n");
        QCOMPARE(said.exitCode, 0);
        QCOMPARE(server_->cards.size(), 2);
        QCOMPARE(table.entries().size(), 2u);
        for (const FakeCardDavServer::Request& r : server_->requests())
            QVERIFY2(r.authorization.isEmpty(), r.authorization.constData());
    }

    // A server that asks (401) with no user given: the user name and
    // password are asked for on the terminal; without one, one line says
    // how to give them. Given, they are used as always.
    void passwordAskedFor()
    {
        server_->password = "hunter2";
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const QByteArray before = fileDigest(table.path());
        const Said asked = runTool({QStringLiteral("sync"), url(), table.dir()});
        QCOMPARE(asked.out, QString());
        QCOMPARE(asked.err, QStringLiteral("phonebook-db: the server at 127.0.0.1 asks for a user name and password "
                                           "(401), and there is no terminal to ask on; give --user NAME\n"));
        QCOMPARE(asked.exitCode, 1);
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(fileDigest(table.path()), before);
        const Said given = runTool({QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                                    QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD"), url(), table.dir()},
                                   {QStringLiteral("SYNC_PASSWORD=hunter2")});
        QCOMPARE(given.out, "sync of " + table.path() + ": 1 entry sent, 0 received, 0 deleted here, 0 deleted there\n");
        QCOMPARE(given.exitCode, 0);
        QCOMPARE(server_->cards.size(), 1);
    }

    // A server that fails the sync: one line, naming the cause, and the
    // table as it was.
    void failureInOneLine_data()
    {
        QTest::addColumn<FakeCardDavServer::Reply>("reply");
        QTest::addColumn<QString>("line");
        FakeCardDavServer::Reply silent;
        silent.silent = true;
        QTest::newRow("never an answer")
            << silent << "the server at 127.0.0.1 sent nothing for 1 second in answer to PROPFIND /alice/contacts/";
        FakeCardDavServer::Reply trickle = FakeCardDavServer::reply(207, QByteArray(4000, ' '));
        trickle.trickleMs = 100;
        QTest::newRow("a byte at a time")
            << trickle << "the server at 127.0.0.1 did not finish answering PROPFIND /alice/contacts/ within 1.5 seconds";
        QTest::newRow("an answer without end")
            << FakeCardDavServer::streamed("<d:multistatus xmlns:d=\"DAV:\">", qint64(8) << 30, "<d:x/>")
            << "the server's answer to PROPFIND /alice/contacts/ is larger than 64 KiB, the most taken; refused";
        QTest::newRow("entities")
            << FakeCardDavServer::reply(207, "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"a\">]><m>&a;</m>")
            << "PROPFIND /alice/contacts/: the server's answer declares a document type (entities), which is refused";
        QTest::newRow("not UTF-8")
            << FakeCardDavServer::reply(207, "<?xml version=\"1.0\" encoding=\"windows-1256\"?><d:multistatus/>")
            << "PROPFIND /alice/contacts/: the server's answer says it is in windows-1256; only UTF-8 is read";
        QTest::newRow("sent on to plain http")
            << FakeCardDavServer::reply(301, {}, "Location: http://192.0.2.1/alice/contacts/\r\n")
            << "the server at http://127.0.0.1:PORT sends PROPFIND /alice/contacts/ on to http://192.0.2.1, plain http, "
               "which is refused: the password and the cards would cross the network unencrypted";
    }
    void failureInOneLine()
    {
        QFETCH(FakeCardDavServer::Reply, reply);
        QFETCH(QString, line);
        line.replace(QStringLiteral("PORT"), QString::number(server_->port()));
        server_->answer = [&](const FakeCardDavServer::Request&) { return std::optional(reply); };
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const QByteArray before = fileDigest(table.path());
        const Said said = runTool({QStringLiteral("sync"), url(), table.dir()}, {kQuick});
        QCOMPARE(said.out, QString());
        QCOMPARE(said.err, QStringLiteral("phonebook-db: ") + line + u'\n');
        QCOMPARE(said.exitCode, 1);
        QCOMPARE(fileDigest(table.path()), before);
    }

    // What the sync met besides its work is said once, on standard error,
    // before the summary.
    void noticesOnce()
    {
        server_->cards.insert("a.vcf", card("a", "Alavi", "Ali", "0911"));
        server_->extraHrefs = {"../../other/victim.vcf", "/alice/contacts/sub/x.vcf"};
        server_->etags = false;
        TempTable table;
        const Said said = runTool({QStringLiteral("sync"), url(), table.dir()}, {kQuick});
        QCOMPARE(said.err, QStringLiteral("phonebook-db: ignored 2 hrefs the server listed outside the address book: "
                                          "../../other/victim.vcf, /alice/contacts/sub/x.vcf\n"
                                          "phonebook-db: the server gives its cards no ETags: each sync reads every card "
                                          "and compares it by content\n"));
        QCOMPARE(said.out, "sync of " + table.path() + ": 0 entries sent, 1 received, 0 deleted here, 0 deleted there\n");
        QCOMPARE(said.exitCode, 0);
    }

    // Every limit PHONEBOOK_SYNC_LIMITS names is taken (generous values: the
    // sync goes as without them); a setting it cannot read is one line that
    // names it and every limit there is, the table as it was and no request sent.
    void limitsByName_data()
    {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QString>("line"); // the tool's one line; empty: the sync is done
        QTest::newRow("every limit") << "listing=1000000,cards=1000,multiget=1000000,card=65536,answer=65536,"
                                        "silence=30,deadline=60.5"
                                     << "";
        QTest::newRow("no number") << "card=big"
                                   << "phonebook-db: PHONEBOOK_SYNC_LIMITS: 'card=big' is not NAME=N with N above 0";
        QTest::newRow("zero") << "silence=0"
                              << "phonebook-db: PHONEBOOK_SYNC_LIMITS: 'silence=0' is not NAME=N with N above 0";
        QTest::newRow("no such limit")
            << "card=65536,speed=3"
            << "phonebook-db: PHONEBOOK_SYNC_LIMITS: no limit 'speed' (listing, cards, multiget, card, answer, "
               "silence, deadline)";
    }
    void limitsByName()
    {
        QFETCH(QString, limits);
        QFETCH(QString, line);
        server_->cards.insert("b.vcf", card("b", "Bahrami", "Babak", "0922"));
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const QByteArray before = fileDigest(table.path());
        const Said said = runTool({QStringLiteral("sync"), url(), table.dir()}, {"PHONEBOOK_SYNC_LIMITS=" + limits});
        if (line.isEmpty()) {
            QCOMPARE(said.err, QString());
            QCOMPARE(said.exitCode, 0);
            QCOMPARE(table.entries().size(), 2u);
            return;
        }
        QCOMPARE(said.err, line + u'\n');
        QCOMPARE(said.exitCode, 1);
        QCOMPARE(fileDigest(table.path()), before);
        QCOMPARE(server_->requests().size(), 0);
    }

    // A password, or any user information of a URL, is never echoed, not
    // even in a usage error.
    void noPasswordEchoed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // the first line on standard error
        QTest::newRow("no host") << QStringList{"sync", "https://alice:hunter2@/u/contacts/"} << 2
                                 << "phonebook-db sync: 'https:///u/contacts/' is not a URL";
        QTest::newRow("no scheme") << QStringList{"sync", "alice:hunter2@dav.example.org/u/contacts/"} << 2
                                   << "phonebook-db sync: 'dav.example.org/u/contacts/' is not a URL";
        QTest::newRow("a password in a URL") << QStringList{"sync", "https://alice:hunter2@dav.example.org/u/"} << 2
                                             << "phonebook-db sync: a password does not belong in the URL; use "
                                                "--password-env VAR or the terminal";
        QTest::newRow("not http") << QStringList{"sync", "--user", "bob", "ftp://alice@127.0.0.1/u/"} << 1
                                  << "phonebook-db: 'ftp://127.0.0.1/u/' is not an http or https address";
        QTest::newRow("one argument too many")
            << QStringList{"sync", "https://dav.example.org/u/", ".", "https://alice:hunter2@dav.example.org/u/"} << 2
            << "phonebook-db sync: too many arguments: 'https://dav.example.org/u/' is one more than it takes";
    }
    void noPasswordEchoed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        TempTable table;
        const Said said = runTool(arguments);
        QCOMPARE(said.err.section(u'\n', 0, 0), line);
        QCOMPARE(said.exitCode, exitCode);
        for (const QString& secret : {QStringLiteral("hunter2"), QStringLiteral("alice@"), QStringLiteral("alice:")})
            QVERIFY2(!(said.out + said.err).contains(secret), qPrintable(said.err));
    }
};

QTEST_GUILESS_MAIN(TestSyncTool)
#include "tst_sync_tool.moc"
