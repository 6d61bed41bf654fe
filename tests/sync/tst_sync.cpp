// Two-way sync against a real server: Debian's Radicale (and, in the rows so
// named, Debian's Xandikos) on 127.0.0.1, cards
// put on it as a phone does, the table changed as any SQLite tool would.
// After every case the table and the server hold the same entries, each once.

#include "data/sync/CardText.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "platform/dav/CardDavClient.h"
#include "testkit/Radicale.h"
#include "testkit/Xandikos.h"
#include "tests/support/Folders.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/NoSyncCollectionProxy.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace phonebook::sync;
using platform::dav::CardDavClient;
using platform::dav::DavError;
using testing_support::LoopbackHttpServer;
using testing_support::NoSyncCollectionProxy;
using testing_support::Radicale;
using testing_support::TempTable;
using testing_support::Xandikos;
using TEntry = testing_support::Entry;

namespace {

QByteArray phoneCard(const QByteArray& version, const QByteArray& uid, const QByteArray& family,
                     const QByteArray& given, const QList<QByteArray>& tels, const QByteArray& extra = {})
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nFN:" + given + ' ' + family
                      + "\r\nN:" + family + ';' + given + ";;;\r\n";
    for (const QByteArray& tel : tels)
        card += (version == "4.0" ? "TEL;TYPE=cell;VALUE=uri:tel:" : "TEL;TYPE=CELL:") + tel + "\r\n";
    return card + extra + "END:VCARD\r\n";
}

// The cases run against every kind of server name their rows so.
constexpr char kWithout[] = "no sync-collection";
constexpr char kXandikos[] = "xandikos";
constexpr const char* kServers[] = {"sync-collection", kWithout, kXandikos};

// Radicale as it is, Radicale behind a proxy as a server that offers no
// sync-collection, where the sync goes by the ctag and the cards' ETags, and
// Xandikos, another server's way of storing cards, naming them and making
// ETags and tokens, with no credentials asked. The case's rows tell which
// one (see init()).
void onBothServers()
{
    QTest::addColumn<bool>("unused"); // Qt Test wants a column for its rows
    for (const char* server : kServers)
        QTest::newRow(server) << true;
}

// Rows "after 1 requests" to "after `last` requests": where a sync or the
// tool is cut off.
void cutOffAfter(int last)
{
    QTest::addColumn<int>("requests");
    for (int n = 1; n <= last; ++n)
        QTest::addRow("after %d requests", n) << n;
}

std::vector<TEntry> sorted(std::vector<TEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return std::tie(a.num, a.name, a.family, a.add) < std::tie(b.num, b.name, b.family, b.add);
    });
    return entries;
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT

    Radicale radicale_;
    Xandikos xandikos_;
    testing_support::CardDavServer* server_ = &radicale_; // the one this case's row names
    std::unique_ptr<NoSyncCollectionProxy> proxy_;
    int books_ = 0;
    QString book_;
    bool withoutSyncCollection_ = false; // this case talks to the server through proxy_
    int refusals_ = 0;                   // the proxy's refusals the case expects, counted from init()

    QUrl bookUrl() const { return withoutSyncCollection_ ? proxy_->url(radicale_.url(book_)) : server_->url(book_); }
    CardDavClient client(const QString& password = {}) const
    {
        return CardDavClient({bookUrl(), server_->user(), password.isEmpty() ? server_->password() : password, {}});
    }
    SyncReport sync(const TempTable& table, bool dryRun = false)
    {
        CardDavClient c = client();
        SyncOptions options;
        options.dryRun = dryRun;
        return syncTable(table.path(), c, options);
    }
    std::vector<TEntry> serverEntries() const
    {
        std::vector<TEntry> entries;
        for (const QByteArray& card : server_->cards(book_))
            if (const auto read = entriesOfCard(card); !read)
                entries.push_back({"UNREADABLE", QString::fromUtf8(card), {}, {}});
            else
                for (const auto& e : *read)
                    entries.push_back({e.num, e.name, e.family, e.add});
        return sorted(entries);
    }
    static std::vector<TEntry> tableEntries(const TempTable& table) { return sorted(table.entries()); }
    // The same entries on both sides, each once, and what they are.
    bool inStep(const TempTable& table, const std::vector<TEntry>& expected)
    {
        const auto here = tableEntries(table), there = serverEntries();
        if (here != there || here != sorted(expected)) {
            qWarning("here:     %s", qPrintable(testing_support::describe(here)));
            qWarning("there:    %s", qPrintable(testing_support::describe(there)));
            qWarning("expected: %s", qPrintable(testing_support::describe(sorted(expected))));
            return false;
        }
        return true;
    }
    // One side changed after a sync with b.vcf ([0922|Babak|Bahrami]) on
    // both: here by `sql` (run by the sqlite3 tool, as another program
    // would), or there by a phone (`phone`: "put" a new card d, "change" b's
    // number to 0955, "delete" b); either may be empty.
    void changeOneSide(const TempTable& table, const QString& sql, const QString& phone)
    {
        if (!sql.isEmpty())
            QCOMPARE(testing_support::sqlite3Tool(table.path(), sql), QString());
        if (phone == u"put")
            QCOMPARE(server_->put(book_, "d.vcf", phoneCard("4.0", "d", "Daneshvar", "Dara", {"0944"})), 201);
        if (phone == u"change")
            QVERIFY(server_->put(book_, "b.vcf", phoneCard("3.0", "b", "Bahrami", "Babak", {"0955"}), false) / 100 == 2);
        if (phone == u"delete")
            QCOMPARE(server_->remove(book_, "b.vcf") / 100, 2);
    }
    // After a sync cut off and the one that completes it: both sides hold
    // `expected`, and the sync after has nothing left to do.
    void completedAs(const TempTable& table, const std::vector<TEntry>& expected)
    {
        QVERIFY(inStep(table, expected));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.deletedHere + again.deletedThere + again.conflicts, 0);
    }
    QByteArray serverCard(const QByteArray& uid) const
    {
        return server_->cards(book_).value(QString::fromLatin1(uid) + QStringLiteral(".vcf"));
    }
    // The one entry of `table` ([0911|Ali|Alavi|Qom]) synced, then changed
    // on both sides: its address here (Tehran), its number by a phone there (0999).
    void changeBothSides(const TempTable& table)
    {
        sync(table);
        const QString file = server_->cards(book_).firstKey();
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET \"add\" = 'Tehran'"), QString());
        QVERIFY(server_->put(book_, file, phoneCard("3.0", file.chopped(4).toLatin1(), "Alavi", "Ali", {"0999"}), false) / 100 == 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(radicale_.start(), qPrintable(radicale_.error()));
        proxy_ = std::make_unique<NoSyncCollectionProxy>(radicale_.url(QString()));
        QVERIFY(proxy_->listen());
        QVERIFY2(xandikos_.start(), qPrintable(xandikos_.error()));
    }
    void init()
    {
        book_ = QStringLiteral("contacts%1").arg(++books_);
        const QByteArray row = QTest::currentDataTag();
        server_ = row.startsWith(kXandikos) ? static_cast<testing_support::CardDavServer*>(&xandikos_) : &radicale_;
        QVERIFY(server_->makeAddressBook(book_));
        withoutSyncCollection_ = row.startsWith(kWithout);
        refusals_ = proxy_->refused();
    }
    // Through the proxy, the sync never asks for what the server does not offer.
    void cleanup() { QCOMPARE(proxy_->refused(), refusals_); }

    // What the proxy changes, seen by the client.
    void withoutSyncCollection()
    {
        withoutSyncCollection_ = true;
        const int before = proxy_->requests();
        const platform::dav::CollectionState state = client().state();
        QVERIFY(!state.syncCollection);
        QVERIFY(state.syncToken.isEmpty());
        QVERIFY(!state.ctag.isEmpty());
        QCOMPARE(proxy_->requests(), before + 1);
        try {
            client().changesSince(QString());
            QFAIL("a sync-collection REPORT was answered");
        } catch (const DavError& e) {
            QCOMPARE(e.status(), 403);
        }
        QCOMPARE(proxy_->refused(), ++refusals_);
        QCOMPARE(server_->put(book_, "a.vcf", phoneCard("3.0", "a", "Alavi", "Ali", {"0911"})), 201);
        QCOMPARE(client().list().size(), 1);
        QVERIFY(client().state().ctag != state.ctag);
    }

    void firstSyncUp_data() { onBothServers(); }
    void firstSyncUp()
    {
        const std::vector<TEntry> entries{{"09121234567", "علي", "رضايي", "تهران، خيابان وليعصر"},
                                          {"0215555", "Sara", "Karimi", "Shiraz; \"old\" town, 3\\4"},
                                          {"0935", "", "كريمي", ""}};
        TempTable table(entries);
        const SyncReport report = sync(table);
        QCOMPARE(report.sent, 3);
        QCOMPARE(report.received, 0);
        QVERIFY(inStep(table, entries));
        QCOMPARE(server_->cards(book_).size(), 3);
        QVERIFY(QFileInfo::exists(table.dir() + QStringLiteral("/bank.sync.db")));
        // Its own cards are no change there: the next sync is one request.
        QCOMPARE(sync(table).requests, 1);
    }

    // Cards as phones put them: 3.0 and 4.0, Persian names, several numbers,
    // properties the phone book does not keep.
    void firstSyncDown_data() { onBothServers(); }
    void firstSyncDown()
    {
        QCOMPARE(server_->put(book_, "a.vcf", phoneCard("3.0", "a", "احمدي", "مريم", {"+98 912 111 2222", "021-5555"},
                                                       "EMAIL:m@example.org\r\nADR;TYPE=HOME:;;وليعصر;تهران;;;ايران\r\n")),
                 201);
        QCOMPARE(server_->put(book_, "b.vcf", phoneCard("4.0", "b", "Rostami", "Bahram", {"+98-21-1234"})), 201);
        QCOMPARE(server_->put(book_, "c.vcf", phoneCard("3.0", "c", "NoNumber", "Card", {})), 201);
        TempTable table;
        const SyncReport report = sync(table);
        QCOMPARE(report.received, 3);
        QCOMPARE(report.sent, 0);
        QVERIFY(inStep(table, {{"00989121112222", "مريم", "احمدي", "وليعصر، تهران، ايران"},
                               {"0215555", "مريم", "احمدي", "وليعصر، تهران، ايران"},
                               {"0098211234", "Bahram", "Rostami", ""}}));
        // Nothing changed: one request, nothing written anywhere.
        const QByteArray before = testing_support::readTableFile(table.path()).integrity.toUtf8();
        CardDavClient c = client();
        const SyncReport again = syncTable(table.path(), c);
        QCOMPARE(c.requests(), 1);
        QCOMPARE(again.summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 0 deleted there"));
    }

    // A sync with nothing changed is one request, after a sync that wrote to
    // the server as after one that only read; a change on either side after
    // it is still seen, and then it is one request again, and a card a phone
    // puts after that is seen too.
    void nothingChanged_data()
    {
        QTest::addColumn<bool>("wrote");    // the first sync sent an entry, or only received
        QTest::addColumn<QString>("sql");   // run on bank.db as another tool would
        QTest::addColumn<QString>("phone"); // "put" (a new card d), "change" (b put over), "delete" (b)
        QTest::addColumn<QList<qint64>>("counts"); // sent, received, deleted here
        QTest::addColumn<std::vector<TEntry>>("expected");
        const TEntry a{"0911", "Ali", "Alavi", ""}, b{"0922", "Babak", "Bahrami", ""};
        for (const char* server : kServers) {
            for (const bool wrote : {true, false}) {
                const char* first = wrote ? "after a sync that wrote" : "after a sync that only read";
                const auto newRow = [&](const char* row) -> QTestData& {
                    return QTest::addRow("%s: %s, %s", server, first, row) << wrote;
                };
                newRow("card put") << "" << "put" << QList<qint64>{0, 1, 0}
                                   << std::vector<TEntry>{a, b, {"0944", "Dara", "Daneshvar", ""}};
                newRow("card changed") << "" << "change" << QList<qint64>{0, 1, 0}
                                       << std::vector<TEntry>{a, {"0955", "Babak", "Bahrami", ""}};
                newRow("card deleted") << "" << "delete" << QList<qint64>{0, 0, 1} << std::vector<TEntry>{a};
                newRow("entry changed here") << "UPDATE bank SET \"add\" = 'Qom' WHERE num = '0911'" << ""
                                             << QList<qint64>{1, 0, 0}
                                             << std::vector<TEntry>{{"0911", "Ali", "Alavi", "Qom"}, b};
                newRow("entry added here") << "INSERT INTO bank VALUES ('0933', 'Cyrus', 'Kabiri', '')" << ""
                                           << QList<qint64>{1, 0, 0}
                                           << std::vector<TEntry>{a, b, {"0933", "Cyrus", "Kabiri", ""}};
            }
        }
    }
    void nothingChanged()
    {
        QFETCH(bool, wrote);
        QFETCH(QString, sql);
        QFETCH(QString, phone);
        QFETCH(QList<qint64>, counts);
        QFETCH(std::vector<TEntry>, expected);
        TempTable table(wrote ? std::vector<TEntry>{{"0911", "Ali", "Alavi", ""}} : std::vector<TEntry>{});
        if (!wrote)
            QCOMPARE(server_->put(book_, "a.vcf", phoneCard("4.0", "a", "Alavi", "Ali", {"0911"})), 201);
        QCOMPARE(server_->put(book_, "b.vcf", phoneCard("3.0", "b", "Bahrami", "Babak", {"0922"})), 201);
        QCOMPARE(sync(table).sent, wrote ? 1 : 0);
        auto oneRequest = [&] {
            CardDavClient c = client();
            const SyncReport report = syncTable(table.path(), c);
            return c.requests() == 1 && report.sent + report.received + report.deletedHere + report.deletedThere == 0;
        };
        QVERIFY(oneRequest());
        changeOneSide(table, sql, phone);
        if (QTest::currentTestFailed())
            return;
        const SyncReport report = sync(table);
        QCOMPARE((QList<qint64>{report.sent, report.received, report.deletedHere}), counts);
        QCOMPARE(report.deletedThere + report.conflicts, 0);
        QVERIFY(inStep(table, expected));
        QVERIFY(oneRequest());
        QCOMPARE(server_->put(book_, "e.vcf", phoneCard("3.0", "e", "Ebadi", "Elham", {"0966"})), 201);
        QCOMPARE(sync(table).received, 1);
        std::vector<TEntry> withE = expected;
        withE.push_back({"0966", "Elham", "Ebadi", ""});
        QVERIFY(inStep(table, withE));
        QVERIFY(oneRequest());
    }

    // After a sync with nothing changed (which reads the table's digest, not
    // the cards), any change here is still seen, and what is no change (the
    // same entries under other row ids, a field written again as it was) is
    // none; either way the sync after is one request again.
    void changedHereAfterNothingChanged_data()
    {
        QTest::addColumn<QString>("sql"); // run on bank.db as another tool would
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("deletedThere");
        QTest::addColumn<std::vector<TEntry>>("expected");
        const TEntry a{"0911", "Ali", "Alavi", "Qom"}, b{"0922", "Babak", "Bahrami", ""};
        for (const char* server : kServers) {
            const auto newRow = [server](const char* row) -> QTestData& { return QTest::addRow("%s: %s", server, row); };
            newRow("number changed") << "UPDATE bank SET num = '0912' WHERE num = '0911'" << 1LL << 0LL
                                     << std::vector<TEntry>{{"0912", "Ali", "Alavi", "Qom"}, b};
            newRow("name changed") << "UPDATE bank SET name = 'Alí' WHERE num = '0911'" << 1LL << 0LL
                                   << std::vector<TEntry>{{"0911", "Alí", "Alavi", "Qom"}, b};
            newRow("family changed") << "UPDATE bank SET family = 'علوي' WHERE num = '0911'" << 1LL << 0LL
                                     << std::vector<TEntry>{{"0911", "Ali", "علوي", "Qom"}, b};
            newRow("address emptied") << "UPDATE bank SET \"add\" = '' WHERE num = '0911'" << 1LL << 0LL
                                      << std::vector<TEntry>{{"0911", "Ali", "Alavi", ""}, b};
            newRow("a field's end moved to the next") << "UPDATE bank SET name = 'Al', family = 'iAlavi' WHERE num = '0911'"
                                                      << 1LL << 0LL
                                                      << std::vector<TEntry>{{"0911", "Al", "iAlavi", "Qom"}, b};
            newRow("an equal entry added") << "INSERT INTO bank VALUES ('0911', 'Ali', 'Alavi', 'Qom')" << 1LL << 0LL
                                           << std::vector<TEntry>{a, a, b};
            newRow("deleted") << "DELETE FROM bank WHERE num = '0922'" << 0LL << 1LL << std::vector<TEntry>{a};
            newRow("row id moved") << "UPDATE bank SET rowid = rowid + 100 WHERE num = '0911'" << 0LL << 0LL
                                   << std::vector<TEntry>{a, b};
            newRow("two entries swapped") << "CREATE TABLE t AS SELECT rowid AS r, * FROM bank;"
                                             " UPDATE bank SET num = (SELECT num FROM t WHERE r <> bank.rowid),"
                                             " name = (SELECT name FROM t WHERE r <> bank.rowid),"
                                             " family = (SELECT family FROM t WHERE r <> bank.rowid),"
                                             " \"add\" = (SELECT \"add\" FROM t WHERE r <> bank.rowid); DROP TABLE t"
                                          << 0LL << 0LL << std::vector<TEntry>{a, b};
            newRow("written again as it was") << "UPDATE bank SET name = name, \"add\" = \"add\"" << 0LL << 0LL
                                              << std::vector<TEntry>{a, b};
            newRow("changed and changed back") << "UPDATE bank SET name = 'X'; UPDATE bank SET name = 'Ali' WHERE num = '0911';"
                                                  " UPDATE bank SET name = 'Babak' WHERE num = '0922'"
                                               << 0LL << 0LL << std::vector<TEntry>{a, b};
        }
    }
    void changedHereAfterNothingChanged()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, sent);
        QFETCH(qint64, deletedThere);
        QFETCH(std::vector<TEntry>, expected);
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QCOMPARE(server_->put(book_, "b.vcf", phoneCard("3.0", "b", "Bahrami", "Babak", {"0922"})), 201);
        sync(table);
        auto nothing = [&] {
            CardDavClient c = client();
            const SyncReport report = syncTable(table.path(), c);
            return c.requests() == 1 && report.sent + report.received + report.deletedHere + report.deletedThere == 0;
        };
        QVERIFY(nothing());
        QVERIFY(nothing());
        QCOMPARE(testing_support::sqlite3Tool(table.path(), sql), QString());
        // A dry run tells it and records nothing.
        QCOMPARE(sync(table, true).sent, sent);
        const SyncReport report = sync(table);
        QCOMPARE(report.sent, sent);
        QCOMPARE(report.deletedThere, deletedThere);
        QCOMPARE(report.received + report.deletedHere + report.conflicts, 0);
        QVERIFY(inStep(table, expected));
        QVERIFY(nothing());
        QVERIFY(nothing());
    }

    // An entry changed or deleted here whose card a phone then wrote in a
    // form this program cannot read: the entry stays as it is here, the card
    // there, and every sync tells of the card (none takes the shortcut of a
    // sync with nothing changed, as the change here is still not sent). The
    // phone's write is seen by the sync's read, or only when the server
    // refuses the sync's write (412): then what was refused is not counted
    // as done, whichever request it was.
    void changedHereUnreadableThere_data()
    {
        QTest::addColumn<QString>("sql");   // run on bank.db as another tool would
        QTest::addColumn<QString>("phone"); // "over" (the card written over), "again" (deleted, one where it goes again)
        QTest::addColumn<bool>("hidden");   // the phone wrote after the sync's read: only the write finds it
        QTest::addColumn<QList<qint64>>("dryRun"); // what a dry run says: sent, deleted there, unreadable
        QTest::addColumn<std::vector<TEntry>>("expected"); // here, after each sync
        const QString changed = QStringLiteral("UPDATE bank SET \"add\" = 'Tehran'");
        const std::vector<TEntry> tehran{{"0911", "Ali", "Alavi", "Tehran"}};
        for (const char* server : kServers) {
            const auto newRow = [server](const char* row) -> QTestData& { return QTest::addRow("%s: %s", server, row); };
            newRow("changed there, seen when read") << changed << "over" << false << QList<qint64>{0, 0, 1} << tehran;
            newRow("PUT of a changed card refused") << changed << "over" << true << QList<qint64>{1, 0, 0} << tehran;
            newRow("DELETE refused") << "DELETE FROM bank" << "over" << true << QList<qint64>{0, 1, 0}
                                     << std::vector<TEntry>{};
            // The entry's card deleted there, and the place the entry is sent
            // again taken by a card that is not what the sync sends (the copy
            // an earlier sync cut off put there, written over by the phone).
            newRow("PUT of a new card refused") << changed << "again" << false << QList<qint64>{1, 0, 1} << tehran;
        }
    }
    void changedHereUnreadableThere()
    {
        QFETCH(QString, sql);
        QFETCH(QString, phone);
        QFETCH(bool, hidden);
        QFETCH(QList<qint64>, dryRun);
        QFETCH(std::vector<TEntry>, expected);
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        sync(table);
        const QString file = server_->cards(book_).firstKey();
        const QString bookkeeping = table.dir() + QStringLiteral("/bank.sync.db");
        QCOMPARE(testing_support::sqlite3Tool(table.path(), sql), QString());
        const QByteArray unreadable = phoneCard("3.0", file.chopped(4).toLatin1(), "Alavi", "Ali", {"0999"},
                                                "ADR;CHARSET=X-NO-SUCH-SET:;;Qom;;;;\r\n");
        if (phone == u"over") {
            QVERIFY(server_->put(book_, file, unreadable, false) / 100 == 2);
        } else {
            // Named after the card's href, as the server lists it, and the entry sent again.
            const QString seed = client().hrefFor(file.chopped(4)) + u':'
                                 + QString::fromLatin1(fingerprint("0911", "Ali", "Alavi", "Tehran").toHex());
            const QString again = QStringLiteral("again-")
                                  + QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256)
                                                            .toHex()
                                                            .left(32));
            QCOMPARE(server_->remove(book_, file) / 100, 2);
            QCOMPARE(server_->put(book_, again + QStringLiteral(".vcf"),
                                 phoneCard("3.0", again.toLatin1(), "Alavi", "Ali", {"0999"},
                                           "ADR;CHARSET=X-NO-SUCH-SET:;;Qom;;;;\r\n")),
                     201);
        }
        if (hidden) {
            // The sync read the collection before the phone's write: its
            // ctag and token are the new ones, the card's ETag the old one.
            const platform::dav::CollectionState state = client().state();
            QCOMPARE(testing_support::sqlite3Tool(
                         bookkeeping, QStringLiteral("INSERT OR REPLACE INTO meta VALUES ('ctag', '%1'), ('sync-token', '%2')")
                                          .arg(QString::fromUtf8(state.ctag), state.syncToken)),
                     QString());
        }
        const QMap<QString, QByteArray> there = server_->cards(book_);
        QCOMPARE(there.size(), 1);
        QVERIFY(!entriesOfCard(there.first()));
        // A dry run says what it would try, as before the server is asked to.
        const SyncReport dry = sync(table, true);
        QCOMPARE((QList<qint64>{dry.sent, dry.deletedThere, dry.unreadable}), dryRun);
        QCOMPARE(dry.received + dry.deletedHere + dry.conflicts, 0);
        QCOMPARE(tableEntries(table), expected);
        QCOMPARE(server_->cards(book_), there);
        for (int i = 0; i < (phone == u"again" ? 1 : 3); ++i) {
            const SyncReport report = sync(table);
            QCOMPARE(report.summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 0 deleted there; "
                                                      "1 card not readable as vCard, left as they are"));
            QCOMPARE(tableEntries(table), expected);
            QCOMPARE(server_->cards(book_), there);
        }
        if (phone == u"again") {
            // Its place taken, the entry is tied to no card: the next sync
            // sends it as a card of its own, beside the one left as it is.
            QCOMPARE(sync(table).sent, 1);
            QCOMPARE(tableEntries(table), expected);
            QMap<QString, QByteArray> now = server_->cards(book_);
            QCOMPARE(now.take(there.firstKey()), there.first());
            QCOMPARE(now.size(), 1);
            const auto read = entriesOfCard(now.first());
            QVERIFY(read && read->size() == 1);
            QCOMPARE((TEntry{read->first().num, read->first().name, read->first().family, read->first().add}),
                     expected.front());
        }
    }

    // A phone writes a card while a sync that writes runs, after each number
    // of the sync's requests: whenever it lands, the sync or the next one
    // takes it (what the sync records of the server never covers a card it
    // did not see), and then a sync is one request.
    void writtenDuringSync_data()
    {
        QTest::addColumn<bool>("first"); // the first sync, or a later one with the ctag known
        QTest::addColumn<int>("requests");
        // Radicale's own: a card written into its storage while it answers.
        for (const char* server : {"sync-collection", kWithout})
            for (const bool first : {true, false})
                for (int n = 1; n <= (first ? 5 : 4); ++n)
                    QTest::addRow("%s: %s, after %d requests", server, first ? "first sync" : "later sync", n)
                        << first << n;
    }
    void writtenDuringSync()
    {
        QFETCH(bool, first);
        QFETCH(int, requests);
        TempTable table({{"0911", "Ali", "Alavi", ""}});
        if (!first) {
            sync(table);
            QCOMPARE(sync(table).requests, 1);
            QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET \"add\" = 'Qom'"), QString());
        }
        bool written = false;
        radicale_.afterRequests(requests, [&] {
            written = radicale_.addCard(book_, QStringLiteral("p.vcf"), phoneCard("4.0", "p", "Parsa", "Pari", {"0977"}));
        });
        const SyncReport during = sync(table);
        QCOMPARE(during.sent, 1);
        QTRY_VERIFY(written); // it may land only after the sync's last request
        radicale_.afterRequests(1'000'000, [] {});
        const SyncReport next = sync(table);
        QCOMPARE(during.received + next.received, 1);
        QVERIFY(inStep(table, {{"0911", "Ali", "Alavi", first ? "" : "Qom"}, {"0977", "Pari", "Parsa", ""}}));
        QCOMPARE(sync(table).requests, 1);
    }

    // One side changes, the other follows.
    void oneSideChanges_data()
    {
        QTest::addColumn<QString>("sql");   // run on bank.db as another tool would
        QTest::addColumn<QString>("phone"); // "put FILE" (a new card b), "change", "delete"
        QTest::addColumn<QList<qint64>>("counts"); // sent, received, deleted here, deleted there
        QTest::addColumn<std::vector<TEntry>>("expected");
        const TEntry a{"0911", "Ali", "Alavi", "Qom"}, b{"0922", "Babak", "Bahrami", ""};
        for (const char* server : kServers) {
            const auto newRow = [server](const char* row) -> QTestData& { return QTest::addRow("%s: %s", server, row); };
            newRow("added here") << "INSERT INTO bank VALUES ('0933', 'Cyrus', 'Kabiri', 'Yazd')" << ""
                                 << QList<qint64>{1, 0, 0, 0}
                                 << std::vector<TEntry>{a, b, {"0933", "Cyrus", "Kabiri", "Yazd"}};
            newRow("changed here") << "UPDATE bank SET name = 'علي' WHERE num = '0911'" << ""
                                   << QList<qint64>{1, 0, 0, 0}
                                   << std::vector<TEntry>{{"0911", "علي", "Alavi", "Qom"}, b};
            newRow("deleted here") << "DELETE FROM bank WHERE num = '0911'" << "" << QList<qint64>{0, 0, 0, 1}
                                   << std::vector<TEntry>{b};
            newRow("added there") << "" << "put" << QList<qint64>{0, 1, 0, 0}
                                  << std::vector<TEntry>{a, b, {"0944", "Dara", "Daneshvar", ""}};
            newRow("changed there") << "" << "change" << QList<qint64>{0, 1, 0, 0}
                                    << std::vector<TEntry>{a, {"0955", "Babak", "Bahrami", ""}};
            newRow("deleted there") << "" << "delete" << QList<qint64>{0, 0, 1, 0} << std::vector<TEntry>{a};
            // A tool that rebuilds the table gives every entry a new row id;
            // the fingerprints find them again.
            newRow("row ids renumbered") << "CREATE TABLE t AS SELECT * FROM bank ORDER BY num DESC;"
                                            " DELETE FROM bank; INSERT INTO bank SELECT * FROM t; DROP TABLE t"
                                         << "" << QList<qint64>{0, 0, 0, 0} << std::vector<TEntry>{a, b};
        }
    }
    void oneSideChanges()
    {
        QFETCH(QString, sql);
        QFETCH(QString, phone);
        QFETCH(QList<qint64>, counts);
        QFETCH(std::vector<TEntry>, expected);
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QCOMPARE(server_->put(book_, "b.vcf", phoneCard("3.0", "b", "Bahrami", "Babak", {"0922"})), 201);
        sync(table);
        changeOneSide(table, sql, phone);
        if (QTest::currentTestFailed())
            return;
        const SyncReport report = sync(table);
        QCOMPARE((QList<qint64>{report.sent, report.received, report.deletedHere, report.deletedThere}), counts);
        QCOMPARE(report.conflicts, 0);
        QVERIFY(inStep(table, expected));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.deletedHere + again.deletedThere, 0);
        QCOMPARE(again.requests, 1);
    }

    // The entries of one card with two numbers stay tied to it: a number
    // changed or deleted here changes that card, which keeps what the phone
    // book does not show; the last number deleted deletes the card. The
    // counts are in entries, the same whatever the server.
    void numbersOfOneCard_data() { onBothServers(); }
    void numbersOfOneCard()
    {
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohammadi", "Mina", {"0911", "0922"},
                                                       "EMAIL:mina@example.org\r\nNOTE:colleague\r\n")),
                 201);
        TempTable table;
        sync(table);
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET num = '0933' WHERE num = '0922'"), QString());
        QCOMPARE(sync(table).sent, 1);
        QCOMPARE(server_->cards(book_).size(), 1);
        const QByteArray card = serverCard("m");
        // The number not changed keeps its TYPE as the phone wrote it, and
        // so does the number changed.
        QVERIFY2(card.contains("TEL;TYPE=CELL:0911\r\n") && card.contains("TEL;TYPE=CELL:0933\r\n") && !card.contains("0922"),
                 card.constData());
        QVERIFY2(card.contains("EMAIL:mina@example.org") && card.contains("NOTE:colleague") && card.contains("UID:m"),
                 card.constData());
        QVERIFY(inStep(table, {{"0911", "Mina", "Mohammadi", ""}, {"0933", "Mina", "Mohammadi", ""}}));

        QCOMPARE(testing_support::sqlite3Tool(table.path(), "DELETE FROM bank WHERE num = '0911'"), QString());
        QCOMPARE(sync(table).summary(), QStringLiteral("sync: 0 entries sent, 0 received, 0 deleted here, 1 deleted there"));
        QVERIFY(!serverCard("m").contains("0911"));
        QVERIFY(inStep(table, {{"0933", "Mina", "Mohammadi", ""}}));

        QCOMPARE(testing_support::sqlite3Tool(table.path(), "DELETE FROM bank"), QString());
        QCOMPARE(sync(table).deletedThere, 1);
        QVERIFY(server_->cards(book_).isEmpty());
        QVERIFY(inStep(table, {}));
    }

    // A card is one person. A phone's card with two numbers and what the
    // phone book does not keep; one entry corrected here, with a sync
    // between (the first finding): the card changes, the other
    // entry takes the same correction, nothing splits, the card keeps its
    // e-mail, note, photo and the numbers' types, and REV moves on.
    void correctionKeepsOneCard_data() { onBothServers(); }
    void correctionKeepsOneCard()
    {
        const QByteArray extra = "EMAIL:mina@example.org\r\nNOTE:colleague\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgAB\r\n"
                                 "ADR;TYPE=HOME:;;Valiasr;Tehran;;;\r\nREV:20250101T000000Z\r\n";
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohamadi", "Mina", {"0911", "0922"}, extra)), 201);
        TempTable table;
        sync(table);
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET family = 'Mohammadi' WHERE num = '0911'"),
                 QString());
        const SyncReport report = sync(table);
        QCOMPARE(report.summary(), QStringLiteral("sync: 1 entry sent, 1 received, 0 deleted here, 0 deleted there"));
        QCOMPARE(server_->cards(book_).size(), 1);
        const QByteArray card = serverCard("m");
        for (const QByteArray& kept : {QByteArray("EMAIL:mina@example.org\r\n"), QByteArray("NOTE:colleague\r\n"),
                                       QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgAB\r\n"),
                                       QByteArray("TEL;TYPE=CELL:0911\r\n"), QByteArray("TEL;TYPE=CELL:0922\r\n"),
                                       QByteArray("ADR;TYPE=HOME:;;Valiasr;Tehran;;;\r\n"), QByteArray("N:Mohammadi;Mina;;;\r\n")})
            QVERIFY2(card.contains(kept), card.constData());
        QVERIFY2(!card.contains("REV:20250101T000000Z") && card.contains("REV:"), card.constData());
        QVERIFY(inStep(table, {{"0911", "Mina", "Mohammadi", "Valiasr، Tehran"}, {"0922", "Mina", "Mohammadi", "Valiasr، Tehran"}}));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.splits, 0);
    }

    // Entries of one card changed to different people since the last sync:
    // the card splits, each part keeping what the card held besides.
    void differentChangesSplit_data() { onBothServers(); }
    void differentChangesSplit()
    {
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohamadi", "Mina", {"0911", "0922"},
                                                       "EMAIL:mina@example.org\r\nNOTE:colleague\r\n")),
                 201);
        TempTable table;
        sync(table);
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET family = 'Mohammadi' WHERE num = '0911';"
                                                            "UPDATE bank SET family = 'Karimi', name = 'Sara' WHERE num = '0922'"),
                 QString());
        const SyncReport report = sync(table);
        QCOMPARE(report.summary(),
                 QStringLiteral("sync: 2 entries sent, 0 received, 0 deleted here, 0 deleted there, 1 card split"));
        const QMap<QString, QByteArray> cards = server_->cards(book_);
        QCOMPARE(cards.size(), 2);
        for (const QByteArray& card : cards) {
            QVERIFY2(card.contains("EMAIL:mina@example.org\r\n") && card.contains("NOTE:colleague\r\n")
                         && card.contains("TEL;TYPE=CELL:09") && card.count("UID:") == 1 && card.count("TEL") == 1,
                     card.constData());
        }
        QVERIFY(cards.value("m.vcf").contains("UID:m\r\n"));
        QVERIFY(inStep(table, {{"0911", "Mina", "Mohammadi", ""}, {"0922", "Sara", "Karimi", ""}}));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.splits, 0);
    }

    // A number added here to a person the address book has (the same name,
    // family and address): a TEL more on that card, not a card of its own.
    void numberAddedToPerson_data() { onBothServers(); }
    void numberAddedToPerson()
    {
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohammadi", "Mina", {"0911"}, "NOTE:colleague\r\n")),
                 201);
        TempTable table;
        sync(table);
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "INSERT INTO bank VALUES ('0933', 'Mina', 'Mohammadi', '')"),
                 QString());
        QCOMPARE(sync(table).sent, 1);
        QCOMPARE(server_->cards(book_).size(), 1);
        const QByteArray card = serverCard("m");
        QVERIFY2(card.contains("TEL;TYPE=CELL:0911\r\n") && card.contains("TEL:0933\r\n") && card.contains("NOTE:colleague"),
                 card.constData());
        QVERIFY(inStep(table, {{"0911", "Mina", "Mohammadi", ""}, {"0933", "Mina", "Mohammadi", ""}}));
    }

    // Changed on both sides: both versions end on both sides, and are reported.
    void bothChanged_data() { onBothServers(); }
    void bothChanged()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        changeBothSides(table);
        const SyncReport report = sync(table);
        QCOMPARE(report.conflicts, 1);
        QVERIFY(report.summary().endsWith(QStringLiteral(", 1 conflict kept as two entries")));
        const std::vector<TEntry> both{{"0911", "Ali", "Alavi", "Tehran"}, {"0999", "Ali", "Alavi", ""}};
        QVERIFY(inStep(table, both));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.conflicts, 0);
        QVERIFY(inStep(table, both));
    }

    // Never lose a change to a deletion on the other side.
    void changeAgainstDeletion_data() { onBothServers(); }
    void changeAgainstDeletion()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}, {"0922", "Babak", "Bahrami", ""}});
        sync(table);
        const QMap<QString, QByteArray> cards = server_->cards(book_);
        QCOMPARE(cards.size(), 2);
        const QString ali = cards.first().contains("0911") ? cards.firstKey() : cards.lastKey();
        const QString babak = cards.firstKey() == ali ? cards.lastKey() : cards.firstKey();
        // Changed here, deleted there: sent again.
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "UPDATE bank SET \"add\" = 'Tehran' WHERE num = '0911'"), QString());
        QCOMPARE(server_->remove(book_, ali) / 100, 2);
        // Deleted here, changed there: taken back.
        QCOMPARE(testing_support::sqlite3Tool(table.path(), "DELETE FROM bank WHERE num = '0922'"), QString());
        QVERIFY(server_->put(book_, babak, phoneCard("3.0", babak.chopped(4).toLatin1(), "Bahrami", "Babak", {"0923"}), false) / 100 == 2);
        sync(table);
        QVERIFY(inStep(table, {{"0911", "Ali", "Alavi", "Tehran"}, {"0923", "Babak", "Bahrami", ""}}));
        const SyncReport again = sync(table);
        QCOMPARE(again.sent + again.received + again.deletedHere + again.deletedThere, 0);
    }

    // A phone changes the card between the sync's read and its write: the
    // write's If-Match fails (412) and the sync keeps both versions. The
    // servers that give a sync token.
    void changedBetweenReadAndWrite_data()
    {
        QTest::addColumn<bool>("unused");
        for (const char* server : {"sync-collection", kXandikos})
            QTest::newRow(server) << true;
    }
    void changedBetweenReadAndWrite()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        changeBothSides(table);
        // The sync read the collection before the phone's write: its token is
        // the new one, its ETag the old one.
        const QString token = client().state().syncToken;
        QCOMPARE(testing_support::sqlite3Tool(table.dir() + QStringLiteral("/bank.sync.db"),
                                              QStringLiteral("UPDATE meta SET value = '%1' WHERE key = 'sync-token'").arg(token)),
                 QString());
        const SyncReport report = sync(table);
        QCOMPARE(report.conflicts, 1);
        QVERIFY(inStep(table, {{"0911", "Ali", "Alavi", "Tehran"}, {"0999", "Ali", "Alavi", ""}}));
    }

    // The server killed after N requests of a sync with changes on both
    // sides; the next sync completes it, nothing lost, nothing doubled.
    void cutOff_data() { cutOffAfter(10); }
    void cutOff()
    {
        QFETCH(int, requests);
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohammadi", "Mina", {"0911", "0922"})), 201);
        QCOMPARE(server_->put(book_, "n.vcf", phoneCard("4.0", "n", "Nouri", "Nima", {"0933"})), 201);
        TempTable table({{"0944", "Ali", "Alavi", "Qom"}, {"0955", "Babak", "Bahrami", ""}});
        sync(table);
        QCOMPARE(testing_support::sqlite3Tool(table.path(),
                                              "UPDATE bank SET num = '0966' WHERE num = '0922';"
                                              "DELETE FROM bank WHERE num = '0944';"
                                              "INSERT INTO bank VALUES ('0977', 'Cyrus', 'Kabiri', ''), ('0988', 'Dara', 'Daneshvar', '');"
                                              "UPDATE bank SET \"add\" = 'Tabriz' WHERE num = '0955'"),
                 QString());
        QCOMPARE(server_->put(book_, "o.vcf", phoneCard("3.0", "o", "Omidi", "Omid", {"0999"})), 201);
        QVERIFY(server_->put(book_, "n.vcf", phoneCard("4.0", "n", "Nouri", "Nima", {"0934"}), false) / 100 == 2);
        const std::vector<TEntry> expected{{"0911", "Mina", "Mohammadi", ""}, {"0966", "Mina", "Mohammadi", ""},
                                           {"0934", "Nima", "Nouri", ""},     {"0977", "Cyrus", "Kabiri", ""},
                                           {"0988", "Dara", "Daneshvar", ""}, {"0955", "Babak", "Bahrami", "Tabriz"},
                                           {"0999", "Omid", "Omidi", ""}};
        radicale_.killAfterRequests(requests);
        bool failed = false;
        try {
            sync(table);
        } catch (const DavError& e) {
            failed = true;
            QCOMPARE(e.kind(), DavError::Kind::Unreachable);
        }
        // This sync makes nine requests: cut off before the last, it fails.
        if (requests < 9)
            QVERIFY(failed);
        if (!radicale_.running())
            QVERIFY2(radicale_.start(), qPrintable(radicale_.error()));
        else
            radicale_.killAfterRequests(1'000'000);
        if (failed)
            sync(table);
        completedAs(table, expected);
    }

    // The tool killed after N requests of its sync (the server may or may
    // not have done the last one); the next sync completes it.
    void toolKilled_data() { cutOffAfter(8); }
    void toolKilled()
    {
        QFETCH(int, requests);
        QCOMPARE(server_->put(book_, "m.vcf", phoneCard("3.0", "m", "Mohammadi", "Mina", {"0911", "0922"})), 201);
        QCOMPARE(server_->put(book_, "n.vcf", phoneCard("4.0", "n", "نوري", "نيما", {"0933"})), 201);
        const std::vector<TEntry> here{{"0944", "Ali", "Alavi", "Qom"},   {"0955", "Babak", "Bahrami", ""},
                                       {"0966", "Cyrus", "Kabiri", ""},   {"0977", "Dara", "Daneshvar", ""},
                                       {"0988", "Elham", "Ebadi", "Yazd"}};
        TempTable table(here);
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SYNC_PASSWORD"), server_->password());
        tool.setProcessEnvironment(env);
        radicale_.afterRequests(requests, [&] { tool.kill(); });
        QEventLoop loop;
        connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"),
                   {QStringLiteral("sync"), QStringLiteral("--user"), server_->user(), QStringLiteral("--password-env"),
                    QStringLiteral("SYNC_PASSWORD"), server_->url(book_).toString()});
        QVERIFY(tool.waitForStarted());
        loop.exec();
        radicale_.afterRequests(1'000'000, [] {});
        // Every request of this sync but its last leaves work undone.
        if (requests < 7)
            QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        sync(table);
        std::vector<TEntry> expected = here;
        expected.insert(expected.end(), {{"0911", "Mina", "Mohammadi", ""}, {"0922", "Mina", "Mohammadi", ""},
                                         {"0933", "نيما", "نوري", ""}});
        completedAs(table, expected);
    }

    // A large address book: 10,000 cards taken in batches; then a sync with
    // nothing changed is a single request.
    void tenThousandCards()
    {
        // About a minute, most of it the server's: ctest runs it as a test of its own.
        if (!qEnvironmentVariableIsSet("PHONEBOOK_SYNC_LARGE"))
            QSKIP("run by the test tst_sync_large");
        std::vector<TEntry> expected;
        for (int i = 0; i < 10'000; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray num = "0912" + QByteArray::number(1'000'000 + i);
            QVERIFY(radicale_.addCard(book_, "c" + n + ".vcf",
                                    phoneCard(i % 2 ? "3.0" : "4.0", "c" + n, "خانواده" + n, "نام" + n, {num})));
            expected.push_back({QString::fromLatin1(num), "نام" + QString::number(i), "خانواده" + QString::number(i), ""});
        }
        TempTable table;
        CardDavClient first = client();
        const SyncReport report = syncTable(table.path(), first);
        QCOMPARE(report.received, 10'000);
        QCOMPARE(first.requests(), 2 + 10'000 / 500);
        QVERIFY(inStep(table, expected));
        CardDavClient second = client();
        QCOMPARE(syncTable(table.path(), second).received, 0);
        QCOMPARE(second.requests(), 1);
    }

    void dryRunChangesNothing()
    {
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QCOMPARE(server_->put(book_, "b.vcf", phoneCard("3.0", "b", "Bahrami", "Babak", {"0922"})), 201);
        const SyncReport report = sync(table, true);
        QCOMPARE(report.sent, 1);
        QCOMPARE(report.received, 1);
        QVERIFY(report.summary().startsWith(QStringLiteral("sync (dry run, nothing changed): 1 entry sent, 1 received")));
        QCOMPARE(tableEntries(table), (std::vector<TEntry>{{"0911", "Ali", "Alavi", "Qom"}}));
        QCOMPARE(server_->cards(book_).size(), 1);
        QVERIFY(!QFileInfo::exists(table.dir() + QStringLiteral("/bank.sync.db")));
    }

    // The tool: exit codes, one line on failure, the summary, no password anywhere.
    void tool_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        const QString base = QStringLiteral("http://127.0.0.1:%1/alice/").arg(radicale_.port());
        QTest::newRow("in step") << "BOOK" << server_->password() << 0
                                 << "sync of TABLE: 1 entry sent, 0 received, 0 deleted here, 0 deleted there\n";
        QTest::newRow("wrong password") << "BOOK" << "wrong" << 1
                                        << "phonebook-db: the server refused the user name or password (401)\n";
        QTest::newRow("not an address book") << base << server_->password() << 1
                                             << QStringLiteral("phonebook-db: %1 is not an address book\n").arg(base);
        QTest::newRow("plain http elsewhere") << "http://192.0.2.1/alice/c/" << server_->password() << 1
                                              << "phonebook-db: plain http is only taken to this machine (a loopback "
                                                 "address); use https for 192.0.2.1\n";
        QTest::newRow("no URL") << "" << server_->password() << 2 << "";
    }
    void tool()
    {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        if (url == u"BOOK")
            url = server_->url(book_).toString();
        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SYNC_PASSWORD"), password);
        tool.setProcessEnvironment(env);
        QStringList args{QStringLiteral("sync"), QStringLiteral("--user"), server_->user(),
                         QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD")};
        if (!url.isEmpty())
            args << url;
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args);
        QVERIFY(tool.waitForFinished(60'000));
        const QString said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), exitCode);
        if (!output.isEmpty())
            QCOMPARE(said, QString(output).replace(QStringLiteral("TABLE"), table.path()));
        QVERIFY(!said.contains(server_->password()));
    }

    // A server that sends the sync on to another one: the password goes to
    // the server it was given for alone, and the sync ends in one line
    // rather than in a GET where a PROPFIND was asked.
    void redirectElsewhere_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("where"); // another port, the same one named otherwise, or https
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d to another port", status) << status << "port";
        QTest::newRow("301 to the same port as localhost") << 301 << "name";
        QTest::newRow("301 to https on the same port") << 301 << "https";
    }
    void redirectElsewhere()
    {
        QFETCH(int, status);
        QFETCH(QString, where);
        LoopbackHttpServer elsewhere([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Reply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"};
        });
        QVERIFY(elsewhere.listen());
        QUrl target;
        LoopbackHttpServer first([&](const LoopbackHttpServer::Request& request) {
            if (request.path == "/book/")
                return LoopbackHttpServer::Reply{status, target.toEncoded(), {}};
            return LoopbackHttpServer::Reply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"};
        });
        QVERIFY(first.listen());
        if (where == u"port")
            target = elsewhere.url(QStringLiteral("/book/"), QStringLiteral("localhost"));
        else if (where == u"name")
            target = first.url(QStringLiteral("/moved/"), QStringLiteral("localhost"));
        else {
            target = first.url(QStringLiteral("/book/"));
            target.setScheme(QStringLiteral("https"));
        }

        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        const QByteArray before = testing_support::fileDigest(table.path());
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SYNC_PASSWORD"), QStringLiteral("secret"));
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"),
                   {QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                    QStringLiteral("--password-env"), QStringLiteral("SYNC_PASSWORD"),
                    first.url(QStringLiteral("/book/")).toString()});
        // The servers answer while this loop runs.
        QEventLoop loop;
        connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        if (tool.state() != QProcess::NotRunning)
            loop.exec();
        QCOMPARE(tool.state(), QProcess::NotRunning);
        for (const LoopbackHttpServer::Request& request : elsewhere.requests())
            QVERIFY2(request.authorization.isEmpty(), request.authorization.constData());
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(first.requests().size(), 1);
        QCOMPARE(first.requests().first().method, QByteArray("PROPFIND"));
        QVERIFY(!first.requests().first().authorization.isEmpty());
        const QString said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        QCOMPARE(said, QStringLiteral("phonebook-db: the server at %1 sends PROPFIND /book/ on to %2, another server, "
                                      "which is not given the password; sync with %3 if the address book is there\n")
                           .arg(first.url({}).toString(), target.adjusted(QUrl::RemovePath).toString(),
                                target.toString()));
        QCOMPARE(tool.exitCode(), 1);
        const QByteArray after = testing_support::fileDigest(table.path());
        QCOMPARE(after, before);
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
