// The CardDAV client against a real server: Debian's Radicale on 127.0.0.1,
// cards put on it as a phone does.

#include "platform/dav/CardDavClient.h"
#include "testkit/Radicale.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTcpServer>
#include <QTest>

using namespace platform::dav;
using testing_support::LoopbackHttpServer;
using testing_support::Radicale;

// Drives the CardDAV client against a live Radicale server, and against a scripted loopback server
// where redirects are needed. One server process, started before the first case, serves the whole
// run, and each case that stores cards makes a book of its own, so leftovers stay out of other
// cases. The tests change cards behind the client's back through server_, then check what the
// client sees. Failures reach them as DavError exceptions, compared by kind; the metatype lets
// that kind be a column in the data tables.
Q_DECLARE_METATYPE(DavError::Kind)

namespace {

// Nothing is escaped, so a semicolon or line break in an argument would change the card's
// structure. The whole of fn goes in as the family part of N: "Ali" gives "N:Ali;;;;". tel is the
// raw value, so a 4.0 card can pass "tel:+98-21".
QByteArray card(const QByteArray& version, const QByteArray& uid, const QByteArray& fn, const QByteArray& tel)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nFN:" + fn + "\r\nN:" + fn + ";;;;\r\nTEL:" + tel
           + "\r\nEND:VCARD\r\n";
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the rows for its namesake. serverGone stands last because it kills the server the other cases
// share.
class TestCardDavClient : public QObject {
    Q_OBJECT

    Radicale server_;
    // Raised before use, so the first book is "book1", and two calls never give the same name.
    int books_ = 0;

    // QVERIFY leaves a function by a plain return, which one that returns a QString cannot do; a
    // failure here therefore ends the whole program.
    QString newBook()
    {
        const QString name = QStringLiteral("book%1").arg(++books_);
        if (!server_.makeAddressBook(name))
            qFatal("cannot make the address book %s", qPrintable(name));
        return name;
    }
    Connection connection(const QString& book) const
    {
        return {server_.url(book), server_.user(), server_.password(), {}};
    }
    // Keeps what follows the last slash, so "/alice/book1/a.vcf" becomes "a.vcf", and sorts, so
    // that the order in which the server reports cards does not matter to a comparison.
    static QStringList hrefsOf(const QList<Resource>& resources)
    {
        QStringList hrefs;
        for (const Resource& r : resources)
            hrefs << r.href.section(u'/', -1);
        hrefs.sort();
        return hrefs;
    }

private slots:
    void initTestCase()
    {
        // If a check fails here, Qt Test skips the cases, so none of them has to ask whether the
        // server is up.
        QVERIFY2(server_.start(), qPrintable(server_.error()));
        // Needed by refused(): a collection that exists but holds no cards. Without it the row "a
        // calendar" would test the same thing as "nothing there".
        QVERIFY(server_.makeCalendar(QStringLiteral("calendar")));
    }

    void addressBookState()
    {
        const QString book = newBook();
        CardDavClient client(connection(book));
        // Read while the book is empty, as the baseline: even then there must be a token, and one
        // put must change both token and ctag.
        const CollectionState empty = client.state();
        QVERIFY(empty.syncCollection);
        QVERIFY(!empty.syncToken.isEmpty());
        QCOMPARE(server_.put(book, QStringLiteral("a.vcf"), card("3.0", "a", "Ali", "0912")), 201);
        const CollectionState one = client.state();
        QVERIFY(one.syncToken != empty.syncToken);
        QVERIFY(!one.ctag.isEmpty() && one.ctag != empty.ctag);
        // One request for each state() call. The put went through server_, so the client does not
        // count it.
        QCOMPARE(client.requests(), 2);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<DavError::Kind>("kind");
        QTest::addColumn<QString>("message");
        const QString base = QStringLiteral("http://127.0.0.1:%1/alice/").arg(server_.port());
        QTest::newRow("a calendar") << base + QStringLiteral("calendar/") << server_.password()
                                    << DavError::Kind::NotAddressBook << QStringLiteral("is not an address book");
        QTest::newRow("the user's home") << base << server_.password() << DavError::Kind::NotAddressBook
                                         << QStringLiteral("is not an address book");
        QTest::newRow("nothing there") << base + QStringLiteral("nothing/") << server_.password()
                                       << DavError::Kind::NotAddressBook << QStringLiteral("is not an address book");
        // With the right password this URL gives NotAddressBook, as in the first row, so the
        // outcome here depends on the password alone.
        QTest::newRow("wrong password") << base + QStringLiteral("calendar/") << QStringLiteral("wrong")
                                        << DavError::Kind::Unauthorized << QStringLiteral("(401)");
        // Port 0 lets the system pick a free port. The number must be read before close(), after
        // which serverPort() gives 0; with the listener gone, connections to that port are
        // refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 nobody = closed.serverPort();
        closed.close();
        QTest::newRow("no server") << QStringLiteral("http://127.0.0.1:%1/alice/book/").arg(nobody)
                                   << server_.password() << DavError::Kind::Unreachable
                                   << QStringLiteral("cannot reach the server at 127.0.0.1");
        // Refused before anything is sent: a password never goes over plain http to another machine.
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://192.0.2.1/alice/book/") << server_.password()
                                              << DavError::Kind::Unreachable << QStringLiteral("plain http is only taken");
        QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1/book/") << server_.password()
                                  << DavError::Kind::Unreachable << QStringLiteral("is not an http or https address");
    }
    void refused()
    {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(DavError::Kind, kind);
        QFETCH(QString, message);
        try {
            CardDavClient client({QUrl(url), server_.user(), password, {}});
            client.state();
            QFAIL("no error");
        } catch (const DavError& e) {
            // The row holds only a fragment, since full messages can carry addresses and ports
            // that differ from run to run. Checked before the kind, so that a mismatch prints the
            // whole message.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.kind(), kind);
        }
    }

    // Sent on within the same server: the same request again, method, body
    // and password kept, a few times at most.
    void redirectOnTheSameServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message"); // empty: the address book is found
        for (const int status : {301, 302, 307, 308})
            QTest::addRow("%d to a path", status) << status << QByteArray("/moved/") << 2 << QString();
        // Resolved against /book/, this is /moved/ again.
        QTest::newRow("to a relative path") << 301 << QByteArray("../moved/") << 2 << QString();
        // /book/ points to itself: the first request and five followed redirects make 6, and the
        // sixth answer, one more redirect, raises the error.
        QTest::newRow("round and round") << 302 << QByteArray("/book/") << 6
                                         << QStringLiteral("the server sent PROPFIND /book/ on elsewhere more than 5 times");
    }
    void redirectOnTheSameServer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(int, requests);
        QFETCH(QString, message);
        QByteArray bodies;
        // The handler holds status and location by reference, so both must outlive the server.
        // Only /book/ redirects; any other path answers as an address book. That answer has no
        // ctag or sync token, so state() must also accept a book that names neither.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            if (request.path == "/book/")
                return LoopbackHttpServer::Reply{status, location, {}};
            return LoopbackHttpServer::Reply{
                207, {},
                "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
                "<d:response><d:href>/moved/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
                "<card:addressbook/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                "</d:response></d:multistatus>"};
        });
        QVERIFY(server.listen());
        CardDavClient client({server.url(QStringLiteral("/book/")), QStringLiteral("alice"), QStringLiteral("secret"), {}});
        try {
            client.state();
            // Reached only when state() did not throw, which is wrong for the row that expects a
            // message.
            QVERIFY2(message.isEmpty(), "no error");
        } catch (const DavError& e) {
            QCOMPARE(e.message(), message);
        }
        // Counted on both sides: what arrived at the server and what the client says it sent,
        // redirects included.
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(client.requests(), requests);
        for (const LoopbackHttpServer::Request& request : server.requests()) {
            // HTTP clients commonly turn a POST into a GET after a 301 or 302; here the method
            // must survive every hop.
            QCOMPARE(request.method, QByteArray("PROPFIND"));
            QCOMPARE(request.authorization, "Basic " + QByteArray("alice:secret").toBase64());
        }
        if (message.isEmpty())
            QCOMPARE(server.requests().last().path, QByteArray("/moved/"));
    }

    void loopbackNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.8.9.10") << "127.8.9.10" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("10.0.0.1") << "10.0.0.1" << false;
        // This name and the next only begin like a loopback one and can resolve to any machine, so
        // comparing prefixes would be wrong.
        QTest::newRow("localhost.example.org") << "localhost.example.org" << false;
        QTest::newRow("127.0.0.1.example.org") << "127.0.0.1.example.org" << false;
    }
    void loopbackNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopback(host), loopback);
    }

    // One href however the server spells it, so a card is never taken for two.
    void hrefSpellings()
    {
        CardDavClient client(connection(QStringLiteral("book")));
        // The one form expected: path only, without scheme or host, "@" as %40 and a space as %20.
        // The inputs below are unencoded, already encoded, a full URL encoded in part, and a bare
        // file name taken as relative to the book.
        const QString path = QStringLiteral("/alice/book/a%40b%20c.vcf");
        QCOMPARE(client.normalised(QStringLiteral("/alice/book/a@b c.vcf")), path);
        QCOMPARE(client.normalised(QStringLiteral("/alice/book/a%40b%20c.vcf")), path);
        QCOMPARE(client.normalised(server_.url(QStringLiteral("book")).toString() + QStringLiteral("a@b%20c.vcf")), path);
        QCOMPARE(client.normalised(QStringLiteral("a@b c.vcf")), path);
        // hrefFor takes the name without its extension and adds ".vcf" itself.
        QCOMPARE(client.hrefFor(QStringLiteral("a@b c")), path);
    }

    // Every change a phone makes shows in the next sync-collection report,
    // and in the listing's ETags.
    void changesSinceToken()
    {
        const QString book = newBook();
        CardDavClient client(connection(book));
        QCOMPARE(server_.put(book, QStringLiteral("a.vcf"), card("3.0", "a", "علي رضايي", "0912")), 201);
        QCOMPARE(server_.put(book, QStringLiteral("b.vcf"), card("4.0", "b", "Bahram", "tel:+98-21")), 201);
        // An empty token asks for everything: each card in the book comes back as changed, with a
        // token to continue from.
        const Changes first = client.changesSince(QString());
        QCOMPARE(hrefsOf(first.changed), (QStringList{"a.vcf", "b.vcf"}));
        QVERIFY(first.removed.isEmpty());
        QVERIFY(!first.syncToken.isEmpty());

        const Changes none = client.changesSince(first.syncToken);
        QVERIFY(none.changed.isEmpty() && none.removed.isEmpty());

        // Writing over a card may answer with any 2xx status; 204 / 100 is 2, for instance.
        QVERIFY(server_.put(book, QStringLiteral("a.vcf"), card("3.0", "a", "علي", "0913"), false) / 100 == 2);
        QCOMPARE(server_.put(book, QStringLiteral("c.vcf"), card("3.0", "c", "Cyrus", "0915")), 201);
        QCOMPARE(server_.remove(book, QStringLiteral("b.vcf")), 200);
        // Asked from the first token again, so all three changes must show. New and altered cards
        // both land in changed; the deleted one appears in removed alone.
        const Changes next = client.changesSince(first.syncToken);
        QCOMPARE(hrefsOf(next.changed), (QStringList{"a.vcf", "c.vcf"}));
        QCOMPARE(next.removed.size(), 1);
        QCOMPARE(next.removed[0].section(u'/', -1), QStringLiteral("b.vcf"));

        QCOMPARE(hrefsOf(client.list()), (QStringList{"a.vcf", "c.vcf"}));
    }

    void unknownSyncToken()
    {
        CardDavClient client(connection(newBook()));
        try {
            // A token this server never gave out. Its own error kind lets a caller tell this from
            // other failures and start over with an empty token.
            client.changesSince(QStringLiteral("http://radicale.org/ns/sync/0000"));
            QFAIL("no error");
        } catch (const DavError& e) {
            QCOMPARE(e.kind(), DavError::Kind::InvalidSyncToken);
        }
    }

    // Cards come back byte for byte, Persian included, with ETags that
    // match the listing; hrefs no longer there are left out.
    void fetchCards()
    {
        const QString book = newBook();
        const QByteArray persian = card("4.0", "p", "مريم كريمي", "09121234567");
        QCOMPARE(server_.put(book, QStringLiteral("p.vcf"), persian), 201);
        QCOMPARE(server_.put(book, QStringLiteral("q r.vcf"), card("3.0", "q", "Q", "1")), 201);
        CardDavClient client(connection(book));
        const QList<Resource> listed = client.list();
        QStringList hrefs;
        for (const Resource& r : listed)
            hrefs << r.href;
        // Never stored, so three hrefs are asked for and two cards come back, without an error.
        hrefs << client.hrefFor(QStringLiteral("gone"));
        const QList<Card> cards = client.fetch(hrefs);
        QCOMPARE(cards.size(), 2);
        for (const Card& c : cards) {
            // Matched by exact text, so fetch() and list() must spell an href alike, also for "q
            // r.vcf" with its space.
            const auto same = std::find_if(listed.begin(), listed.end(), [&](const Resource& r) { return r.href == c.href; });
            QVERIFY(same != listed.end());
            QCOMPARE(c.etag, same->etag);
            if (c.href.endsWith(u"p.vcf"))
                QVERIFY2(c.data.contains("FN:مريم كريمي"), c.data.constData());
        }
    }

    // Writes are conditional: a new card never replaces one, a change or a
    // delete only applies to the version it was based on (412 otherwise).
    void conditionalWrites()
    {
        const QString book = newBook();
        CardDavClient client(connection(book));
        // The same card that server_ writes below as "x-1.vcf"; both writers must hit one resource
        // for the conflicts to arise.
        const QString href = client.hrefFor(QStringLiteral("x-1"));
        // An empty ETag means "only if nothing is there yet".
        const QByteArray etag = client.put(href, card("3.0", "x-1", "First", "1"), {});
        QVERIFY(!etag.isEmpty());
        QCOMPARE(server_.cards(book).size(), 1);

        // True only for a refusal with 412. A write that goes through, or fails in another way,
        // gives false.
        auto failsWith412 = [&](auto write) {
            try {
                write();
            } catch (const DavError& e) {
                return e.kind() == DavError::Kind::PreconditionFailed && e.status() == 412;
            }
            return false;
        };
        QVERIFY(failsWith412([&] { client.put(href, card("3.0", "x-1", "Again", "2"), {}); }));
        // A phone changes the card between our read and our write.
        QVERIFY(server_.put(book, QStringLiteral("x-1.vcf"), card("3.0", "x-1", "Phone", "3"), false) / 100 == 2);
        // etag still names the version "First", while the server now holds "Phone", so both this
        // put and the delete after it must be refused.
        QVERIFY(failsWith412([&] { client.put(href, card("3.0", "x-1", "Ours", "4"), etag); }));
        QVERIFY(failsWith412([&] { client.remove(href, etag); }));
        QVERIFY(server_.cards(book).first().contains("FN:Phone"));

        const QByteArray current = client.list().first().etag;
        // The ETag that put() returns is enough for the delete that follows; no new listing is
        // needed.
        const QByteArray next = client.put(href, card("3.0", "x-1", "Ours", "4"), current);
        QVERIFY(!next.isEmpty() && next != current);
        QVERIFY(server_.cards(book).first().contains("FN:Ours"));
        client.remove(href, next);
        QVERIFY(server_.cards(book).isEmpty());
        client.remove(href, {}); // already gone: no error
    }

    // Cut off in the middle: the next request says so in one sentence.
    void serverGone()
    {
        const QString book = newBook();
        CardDavClient client(connection(book));
        // Shows that the client reached the server before the kill, so the later error comes from
        // the loss of the server.
        client.state();
        server_.kill();
        try {
            client.changesSince(QString());
            QFAIL("no error");
        } catch (const DavError& e) {
            QCOMPARE(e.kind(), DavError::Kind::Unreachable);
        }
        QVERIFY(!server_.running());
        QVERIFY2(server_.start(), qPrintable(server_.error()));
        // Started again on the same port, the same client carries on.
        QVERIFY(!client.changesSince(QString()).syncToken.isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCardDavClient)
#include "tst_carddav_client.moc"
