// The CardDAV client and the sync against a server that is broken or
// hostile (a small one of the test's own on 127.0.0.1): answers without end,
// a trickle, hrefs outside the address book, cards not delivered, no ETags,
// redirected writes, XML the client will not read. Whatever it sends, a
// request ends within its limits, nothing outside the collection is asked
// for, and each failure is one sentence that names its cause.

#include "data/sync/Sync.h"
#include "platform/dav/CardDavClient.h"
#include "testkit/FakeCardDavServer.h"
#include "tests/support/TempTable.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace platform::dav;
using phonebook::sync::SyncReport;
using testing_support::FakeCardDavServer;
using testing_support::TempTable;
using TEntry = testing_support::Entry;

Q_DECLARE_METATYPE(DavError::Kind)
Q_DECLARE_METATYPE(FakeCardDavServer::Reply)

namespace {

QByteArray card(const QByteArray& uid, const QByteArray& family, const QByteArray& name, const QByteArray& tel)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + ' ' + family + "\r\nN:" + family + ';' + name
           + ";;;\r\nTEL;TYPE=CELL:" + tel + "\r\nEND:VCARD\r\n";
}

// Limits small enough to be met in a moment.
Limits small()
{
    Limits limits;
    limits.listingBytes = 256 * 1024;
    limits.listingCards = 100;
    limits.multigetBytes = 128 * 1024;
    limits.cardBytes = 64 * 1024;
    limits.answerBytes = 64 * 1024;
    limits.silenceMs = 1000;
    limits.deadlineMs = 1500;
    return limits;
}

const QByteArray kOpen = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\" "
                         "xmlns:card=\"urn:ietf:params:xml:ns:carddav\" xmlns:cs=\"http://calendarserver.org/ns/\">";

QByteArray listed(const QByteArray& href)
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"e\"</d:getetag>"
           "<d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// The collection's own answer to PROPFIND depth 0, as `server` makes it.
bool isState(const FakeCardDavServer::Request& r)
{
    return r.method == "PROPFIND" && r.depth == "0";
}

std::vector<TEntry> sorted(std::vector<TEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return std::tie(a.num, a.name, a.family, a.add) < std::tie(b.num, b.name, b.family, b.add);
    });
    return entries;
}

} // namespace

class TestUntrustedServer : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCardDavServer> server_;

    Connection connection(const Limits& limits = small()) const
    {
        return {server_->url(), QStringLiteral("alice"), QStringLiteral("secret"), {}, limits};
    }
    SyncReport sync(const TempTable& table, const Limits& limits = small())
    {
        CardDavClient client(connection(limits));
        return phonebook::sync::syncTable(table.path(), client);
    }
    // The client's error for `call`, or none.
    template <typename Call>
    static std::optional<DavError> errorOf(Call call)
    {
        try {
            call();
        } catch (const DavError& e) {
            return e;
        }
        return std::nullopt;
    }

private slots:
    void init()
    {
        server_ = std::make_unique<FakeCardDavServer>();
        QVERIFY(server_->listen());
    }

    // An answer without end is refused once it passes its limit, having
    // been read no further: the request ends in a moment.
    void answersOverTheirLimit_data()
    {
        QTest::addColumn<QByteArray>("request"); // "state", "list", "fetch"
        QTest::addColumn<FakeCardDavServer::Reply>("reply");
        QTest::addColumn<QString>("message");
        constexpr qint64 endless = qint64(4) << 30;
        QTest::newRow("the collection's state, endless")
            << QByteArray("state") << FakeCardDavServer::streamed(kOpen, endless, "<d:junk/>")
            << "the server's answer to PROPFIND /alice/contacts/ is larger than 64 KiB, the most taken; refused";
        QTest::newRow("the listing, endless")
            << QByteArray("list") << FakeCardDavServer::streamed(kOpen, endless, listed("/alice/contacts/a.vcf"))
            << "the server lists more than 100 cards, the most taken; refused";
        QTest::newRow("the listing, endless elements of no meaning")
            << QByteArray("list") << FakeCardDavServer::streamed(kOpen, endless, "<d:junk/>")
            << "the server's answer to PROPFIND /alice/contacts/ is larger than 256 KiB, the most taken; refused";
        QTest::newRow("an href without end")
            << QByteArray("list") << FakeCardDavServer::streamed(kOpen + "<d:response><d:href>", endless, "a")
            << "PROPFIND /alice/contacts/: the server's answer holds a single piece longer than 64 KiB, which is not read";
        QTest::newRow("a comment without end")
            << QByteArray("list") << FakeCardDavServer::streamed(kOpen + "<!--", endless, "<a")
            << "PROPFIND /alice/contacts/: the server's answer holds a single piece longer than 64 KiB, which is not read";
        QTest::newRow("a length said, far too long")
            << QByteArray("state") << FakeCardDavServer::reply(207, kOpen + QByteArray(200'000, ' ') + "</d:multistatus>")
            << "the server's answer to PROPFIND /alice/contacts/ is larger than 64 KiB, the most taken; refused";
    }
    void answersOverTheirLimit()
    {
        QFETCH(QByteArray, request);
        QFETCH(FakeCardDavServer::Reply, reply);
        QFETCH(QString, message);
        server_->cards.insert("a.vcf", card("a", "Alavi", "Ali", "0911"));
        server_->answer = [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
            if ((request == "state" && isState(r)) || (request == "list" && r.depth == "1" && r.method == "PROPFIND")
                || (request == "fetch" && r.method == "REPORT"))
                return reply;
            return std::nullopt;
        };
        CardDavClient client(connection());
        const auto error = errorOf([&] {
            if (request == "state")
                client.state();
            else
                client.list();
        });
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->kind(), DavError::Kind::TooLarge);
        // Read no further than a few chunks past the limit, of gigabytes.
        QVERIFY2(server_->bytesSent() < 16 << 20, qPrintable(QString::number(server_->bytesSent())));
    }

    // Cards too large together are asked for in halves; one too large alone
    // is set aside, said, and the rest are taken.
    void largeCards()
    {
        for (int i = 0; i < 6; ++i) {
            const QByteArray n = QByteArray::number(i);
            server_->cards.insert("c" + n + ".vcf", card("c" + n, "F" + n, "N" + n, "0911" + n).replace(
                                                        "END:VCARD", "NOTE:" + QByteArray(40'000, 'x') + "\r\nEND:VCARD"));
        }
        server_->cards.insert("huge.vcf", card("huge", "H", "H", "1").replace(
                                              "END:VCARD", "NOTE:" + QByteArray(100'000, 'x') + "\r\nEND:VCARD"));
        CardDavClient client(connection());
        QStringList hrefs;
        for (const Resource& r : client.list())
            hrefs << r.href;
        QCOMPARE(hrefs.size(), 7);
        const QList<Card> cards = client.fetch(hrefs);
        QCOMPARE(cards.size(), 6);
        for (const Card& c : cards)
            QCOMPARE(c.data, server_->cards.value(c.href.section(u'/', -1).toUtf8()));
        QCOMPARE(client.setAside().keys(), QStringList{QStringLiteral("/alice/contacts/huge.vcf")});
        QCOMPARE(client.notices(),
                 QStringList{QStringLiteral("1 card set aside, left as on the server: larger than 64 KiB "
                                            "(/alice/contacts/huge.vcf)")});
    }

    // A request ends by its deadline however the answer trickles in, and
    // after its silence limit when nothing comes at all: one sentence each.
    void deadlines_data()
    {
        QTest::addColumn<FakeCardDavServer::Reply>("reply");
        QTest::addColumn<QString>("message");
        FakeCardDavServer::Reply trickle = FakeCardDavServer::reply(207, kOpen + QByteArray(2000, ' ') + "</d:multistatus>");
        trickle.trickleMs = 100;
        QTest::newRow("headers, then a byte at a time")
            << trickle << "the server at 127.0.0.1 did not finish answering PROPFIND /alice/contacts/ within 1.5 seconds";
        FakeCardDavServer::Reply silent;
        silent.silent = true;
        QTest::newRow("never an answer")
            << silent << "the server at 127.0.0.1 sent nothing for 1 second in answer to PROPFIND /alice/contacts/";
    }
    void deadlines()
    {
        QFETCH(FakeCardDavServer::Reply, reply);
        QFETCH(QString, message);
        server_->answer = [&](const FakeCardDavServer::Request&) { return std::optional(reply); };
        CardDavClient client(connection());
        const auto error = errorOf([&] { client.state(); });
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->kind(), DavError::Kind::Unreachable);
    }

    // Only a name directly inside the collection is a card of it; the rest
    // of what the server lists is left alone, and said once.
    void hrefsOutside_data()
    {
        QTest::addColumn<QByteArray>("href");
        QTest::newRow("climbing out") << QByteArray("../../other/victim.vcf");
        QTest::newRow("climbing out, from inside") << QByteArray("/alice/contacts/../../other/victim.vcf");
        QTest::newRow("climbing out, encoded") << QByteArray("/alice/contacts/%2e%2e/%2E%2E/other/victim.vcf");
        QTest::newRow("a slash encoded") << QByteArray("/alice/contacts/..%2F..%2Fother%2Fvictim.vcf");
        QTest::newRow("another path") << QByteArray("/other/victim.vcf");
        QTest::newRow("a sub-collection's card") << QByteArray("/alice/contacts/sub/victim.vcf");
        QTest::newRow("the collection's parent") << QByteArray("/alice/");
        QTest::newRow("another host") << QByteArray("http://192.0.2.1/alice/contacts/victim.vcf");
        QTest::newRow("another port") << QByteArray("http://127.0.0.1:1/alice/contacts/victim.vcf");
    }
    void hrefsOutside()
    {
        QFETCH(QByteArray, href);
        server_->cards.insert("a.vcf", card("a", "Alavi", "Ali", "0911"));
        server_->extraHrefs = {href};
        // A multiget that names the victim is answered with a card for it.
        server_->answer = [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
            if (r.method != "REPORT")
                return std::nullopt;
            return FakeCardDavServer::reply(
                207, kOpen + "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"v\"</d:getetag>"
                         + "<card:address-data>" + card("v", "Victim", "V", "0999")
                         + "</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                         + "<d:response><d:href>/alice/contacts/a.vcf</d:href><d:propstat><d:prop><d:getetag>"
                         + FakeCardDavServer::etagOf(server_->cards.value("a.vcf")) + "</d:getetag><card:address-data>"
                         + server_->cards.value("a.vcf")
                         + "</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                         + "</d:multistatus>");
        };
        TempTable table;
        const SyncReport first = sync(table);
        QCOMPARE(first.received, 1);
        QCOMPARE(table.entries(), (std::vector<TEntry>{{"0911", "Ali", "Alavi", ""}}));
        // Every entry deleted here: the next sync deletes the one card, and nothing else.
        table.exec(QStringLiteral("DELETE FROM bank"));
        CardDavClient client(connection());
        const SyncReport second = phonebook::sync::syncTable(table.path(), client);
        QCOMPARE(second.deletedThere, 1);
        QVERIFY(server_->cards.isEmpty());
        for (const FakeCardDavServer::Request& r : server_->requests())
            QVERIFY2(r.path.startsWith("/alice/contacts/") && !r.path.contains("victim") && !r.path.contains(".."),
                     r.method + ' ' + r.path);
        QCOMPARE(client.notices().size(), 1);
        QVERIFY2(client.notices().first().startsWith(QStringLiteral("ignored 1 href the server listed outside the "
                                                                    "address book: ")),
                 qPrintable(client.notices().first()));
    }

    // A card listed but not delivered is fetched again by the next sync,
    // whatever the collection's ctag says: what was read of the server is
    // recorded only once every listed card was taken.
    void notDeliveredFetchedAgain_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("every multiget answered 404") << "404";
        QTest::newRow("a card not readable as vCard") << "unreadable";
    }
    void notDeliveredFetchedAgain()
    {
        QFETCH(QString, fault);
        for (int i = 0; i < 3; ++i) {
            const QByteArray n = QByteArray::number(i);
            server_->cards.insert("c" + n + ".vcf", card("c" + n, "F" + n, "N" + n, "0911" + n));
        }
        const QByteArray good = server_->cards.value("c0.vcf");
        if (fault == u"404")
            server_->multigetDelivers = false;
        else // what the server sends for it now, while the card it lists stays the same
            server_->answer = [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
                if (r.method != "REPORT" || !server_->multigetDelivers)
                    return std::nullopt;
                server_->cards["c0.vcf"] = "BEGIN:VCARD\r\nNOT A CARD";
                return std::nullopt;
            };
        TempTable table;
        const SyncReport first = sync(table);
        QCOMPARE(first.received, fault == u"404" ? 0 : 2);
        QCOMPARE(first.unreadable, fault == u"404" ? 0 : 1);
        // The server mends itself; its ctag is what it was.
        server_->multigetDelivers = true;
        server_->answer = {};
        server_->cards["c0.vcf"] = good;
        const SyncReport second = sync(table);
        QCOMPARE(second.received, fault == u"404" ? 3 : 1);
        QCOMPARE(table.entries().size(), 3u);
        const SyncReport third = sync(table);
        QCOMPARE(third.summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 0 deleted there"));
        QCOMPARE(third.requests, 1);
    }

    // A server that gives no ETags: its cards are compared by content, a
    // change either side is taken, and the user is told.
    void noEtags_data()
    {
        QTest::addColumn<bool>("ctag");
        QTest::newRow("with a ctag") << true;
        QTest::newRow("without a ctag") << false;
    }
    void noEtags()
    {
        QFETCH(bool, ctag);
        server_->etags = false;
        server_->ctag = ctag;
        server_->cards.insert("a.vcf", card("a", "Alavi", "Ali", "0911"));
        server_->cards.insert("b.vcf", card("b", "Bahrami", "Babak", "0922"));
        TempTable table;
        CardDavClient client(connection());
        QCOMPARE(phonebook::sync::syncTable(table.path(), client).received, 2);
        QCOMPARE(client.notices(), QStringList{QStringLiteral("the server gives its cards no ETags: each sync reads every "
                                                              "card and compares it by content")});
        QCOMPARE(sync(table).summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 0 deleted there"));
        // Changed there.
        server_->cards["b.vcf"] = card("b", "Bahrami", "Babak", "0933");
        QCOMPARE(sync(table).received, 1);
        QCOMPARE(sorted(table.entries()), sorted({{"0911", "Ali", "Alavi", ""}, {"0933", "Babak", "Bahrami", ""}}));
        // Changed here: written over the card there, which is as it was read.
        table.exec(QStringLiteral("UPDATE bank SET num = '0912' WHERE num = '0911'"));
        const SyncReport sent = sync(table);
        QCOMPARE(sent.sent, 1);
        QCOMPARE(sent.conflicts, 0);
        QVERIFY2(server_->cards.value("a.vcf").contains("0912"), server_->cards.value("a.vcf").constData());
        QCOMPARE(server_->cards.size(), 2);
        const auto put = std::find_if(server_->requests().rbegin(), server_->requests().rend(),
                                      [](const FakeCardDavServer::Request& r) { return r.method == "PUT"; });
        QVERIFY(put != server_->requests().rend());
        QCOMPARE(put->ifMatch, QByteArray("*"));
        QCOMPARE(sync(table).summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 0 deleted there"));
        QCOMPARE(sorted(table.entries()), sorted({{"0912", "Ali", "Alavi", ""}, {"0933", "Babak", "Bahrami", ""}}));
    }

    // A write sent elsewhere is not done: a redirect answer to PUT or
    // DELETE is a failure, and so is one with nowhere to go.
    void redirectedWrites_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("message");
        for (const int status : {301, 302, 303, 307, 308}) {
            QTest::addRow("PUT, %d without a Location", status)
                << QByteArray("PUT") << status << QByteArray()
                << QStringLiteral("the server answered PUT /alice/contacts/x.vcf with %1 Answer (a redirect), so the card "
                                  "was not written")
                       .arg(status);
            QTest::addRow("DELETE, %d without a Location", status)
                << QByteArray("DELETE") << status << QByteArray()
                << QStringLiteral("the server answered DELETE /alice/contacts/x.vcf with %1 Answer (a redirect), so the "
                                  "card was not deleted")
                       .arg(status);
        }
        QTest::newRow("PUT, 307 on the same server")
            << QByteArray("PUT") << 307 << QByteArray("/alice/contacts/y.vcf")
            << "the server answered PUT /alice/contacts/x.vcf with 307 Answer (a redirect), so the card was not written";
        QTest::newRow("PROPFIND, 302 without a Location")
            << QByteArray("PROPFIND") << 302 << QByteArray()
            << "the server answered PROPFIND /alice/contacts/ with 302 Answer and no place to go on to";
        QTest::newRow("PROPFIND, 304") << QByteArray("PROPFIND") << 304 << QByteArray("/alice/contacts/")
                                       << "the server answered PROPFIND /alice/contacts/ with 304 Answer and no place to "
                                          "go on to";
    }
    void redirectedWrites()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QString, message);
        server_->answer = [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
            if (r.method != method)
                return std::nullopt;
            return FakeCardDavServer::reply(status, {}, location.isEmpty() ? QByteArray() : "Location: " + location + "\r\n");
        };
        CardDavClient client(connection());
        const auto error = errorOf([&] {
            if (method == "PUT")
                client.put(client.hrefFor(QStringLiteral("x")), card("x", "X", "X", "1"), {});
            else if (method == "DELETE")
                client.remove(client.hrefFor(QStringLiteral("x")), "\"e\"");
            else
                client.state();
        });
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->status(), status);
        QCOMPARE(server_->requests().size(), 1);
        QVERIFY(server_->cards.isEmpty());
    }

    // An https server that sends the client on to plain http is refused,
    // and the line does not advise syncing over plain http.
    void httpsSentOnToPlainHttp()
    {
        QTemporaryDir dir;
        const QString certificate = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days", "2",
                       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY2(openssl.waitForFinished(60'000) && openssl.exitCode() == 0, openssl.readAllStandardError().constData());
        FakeCardDavServer secure;
        QVERIFY(secure.listenTls(certificate, key));
        CardDavClient direct({secure.url(), QStringLiteral("alice"), QStringLiteral("secret"), certificate, small()});
        QVERIFY(!direct.state().syncCollection); // the TLS server itself is taken
        secure.answer = [&](const FakeCardDavServer::Request&) {
            return std::optional(FakeCardDavServer::reply(301, {}, "Location: " + server_->url().toEncoded() + "\r\n"));
        };
        CardDavClient client({secure.url(), QStringLiteral("alice"), QStringLiteral("secret"), certificate, small()});
        const auto error = errorOf([&] { client.state(); });
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("the server at https://127.0.0.1:%1 sends PROPFIND /alice/contacts/ on "
                                                  "to http://127.0.0.1:%2, plain http, which is refused: the password "
                                                  "and the cards would cross the network unencrypted")
                                       .arg(secure.port())
                                       .arg(server_->port()));
        QCOMPARE(secure.requests().size(), 2);
        QVERIFY(server_->requests().isEmpty());
    }

    // An answer the client will not read says why, not that the URL is no
    // address book.
    void answersRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray self = "<d:response><d:href>/alice/contacts/</d:href><d:propstat><d:prop><d:resourcetype>"
                                "<d:collection/><card:addressbook/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 "
                                "OK</d:status></d:propstat></d:response></d:multistatus>";
        const QString prefix = QStringLiteral("PROPFIND /alice/contacts/: ");
        QTest::newRow("entities declared")
            << "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
               + kOpen.mid(kOpen.indexOf("<d:multistatus")) + self
            << prefix + "the server's answer declares a document type (entities), which is refused";
        QTest::newRow("an entity not declared")
            << kOpen + "<d:response><d:href>&victim;</d:href></d:response>" + self
            << prefix + "the server's answer refers to an entity, which is refused: Entity 'victim' not declared.";
        QTest::newRow("Latin-1 said")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kOpen.mid(kOpen.indexOf("<d:multistatus"))
                   + self
            << prefix + "the server's answer says it is in ISO-8859-1; only UTF-8 is read";
        QTest::newRow("a byte that is not UTF-8")
            << kOpen + "<d:response><d:href>/alice/contacts/\xe9.vcf</d:href></d:response>" + self
            << prefix + "the server's answer is not UTF-8";
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0?\0", 6)
                                << prefix + "the server's answer is not UTF-8";
        QTest::newRow("cut off") << kOpen + "<d:response>"
                                 << prefix + "the server's answer ends before its XML does";
        QTest::newRow("not a multistatus") << QByteArray("<html><body>Welcome</body></html>")
                                           << prefix + "the server's answer is not a WebDAV multistatus (it is <html>)";
    }
    void answersRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server_->answer = [&](const FakeCardDavServer::Request&) {
            return std::optional(FakeCardDavServer::reply(207, body));
        };
        CardDavClient client(connection());
        const auto error = errorOf([&] { client.state(); });
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->kind(), DavError::Kind::Server);
    }
};

QTEST_GUILESS_MAIN(TestUntrustedServer)
#include "tst_untrusted_server.moc"
