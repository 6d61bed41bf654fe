// How the table notices what happens to its file from outside when it reads:
// the data version it goes by is that of the rows it listed, and a turn of
// checks (CheckTurn.h) lets no change through that the next call after it,
// or after the event loop waited, must see.

#include "data/PhoneBook.h"
#include "platform/db/CheckTurn.h"
#include "platform/db/RowIds.h"
#include "platform/db/Table.h"
#include "testkit/TableActions.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstdio> // rename
#include <cstring>
#include <optional>

using platform::db::CheckTurn;
using platform::db::Table;
using testing_support::Entry;
using testing_support::errorOf;
using testing_support::TempTable;

namespace {

constexpr int kRows = 300; // more than opening lists at first

std::vector<Entry> entries()
{
    std::vector<Entry> all;
    for (int i = 0; i < kRows; ++i)
        all.push_back({QString::number(1000 + i), QStringLiteral("n%1").arg(i, 3, 10, QChar(u'0')),
                       i % 3 == 0 ? QStringLiteral("Ahmadi") : QStringLiteral("Karimi"), QStringLiteral("Tehran")});
    return all;
}

const QString kTheirs = QStringLiteral("INSERT INTO bank VALUES ('9', 'theirs', 'Ahmadi', 'Y')");

// Another program's write, made while one of the table's listings is under
// way: run from SQLite's progress handler on every connection, it fires once
// it is armed and a row-id listing is stepping, then disarms.
struct DuringListing {
    const TempTable* file = nullptr;
    bool armed = false;
    bool fired = false;
};
DuringListing duringListing;

int onProgress(void* connection)
{
    if (!duringListing.armed)
        return 0;
    auto* db = static_cast<sqlite3*>(connection);
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
        const char* sql = sqlite3_sql(s);
        if (sqlite3_stmt_busy(s) && sql && std::strstr(sql, platform::db::kRowIdCollector)) {
            duringListing.armed = false;
            duringListing.file->exec(kTheirs); // a connection of its own, committing meanwhile (WAL)
            duringListing.fired = true;
            break;
        }
    }
    return 0;
}

int watchConnection(sqlite3* db, const char**, const void*)
{
    sqlite3_progress_handler(db, 1, onProgress, db);
    return SQLITE_OK;
}

void openTable(Table& table)
{
    phonebook::configureTable(table);
    table.open();
}

void search(Table& table, const QString& family)
{
    table.setFilter(phonebook::searchFilter(phonebook::kFamily, family));
    table.setFiltered(true);
}

QString nameAt(const Table& table, int row)
{
    return table.value(row, table.fieldIndex(phonebook::kName));
}

} // namespace

class ChangeChecksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
    }
    void cleanupTestCase() { sqlite3_reset_auto_extension(); }

    // Another program commits while the rows are being listed, so that they
    // are the file's rows from before its write: the data version kept with
    // them must be theirs too, or the next call would take the write as seen
    // already and never show it.
    void writeDuringAListingIsSeenByTheNextCall_data()
    {
        QTest::addColumn<bool>("searched");
        QTest::addColumn<bool>("behind");
        QTest::newRow("every row listed") << false << false;
        QTest::newRow("a search listed") << true << false;
        QTest::newRow("between the first rows and the rest listed behind") << false << true;
    }
    void writeDuringAListingIsSeenByTheNextCall()
    {
        QFETCH(bool, searched);
        QFETCH(bool, behind);
        TempTable file(entries());
        file.exec(QStringLiteral("PRAGMA journal_mode = WAL")); // a writer commits while a reader reads
        Table table;
        platform::db::RowListing::Limits limits;
        limits.behind = behind;
        table.setListingLimits(limits);
        openTable(table);
        if (behind) {
            // The rest is listed on a connection of its own, from before the
            // write or after it: either way the first rows' version is no
            // longer the file's, and the rows are listed again, the write in,
            // rather than the first rows of one state and the rest of another.
            QVERIFY(!table.listingComplete());
            file.exec(kTheirs);
            const int listed = table.recordCount();
            QCOMPARE(listed, kRows + 1);
            QCOMPARE(nameAt(table, kRows), QStringLiteral("theirs"));
            table.setFiltered(table.filtered());
            QCOMPARE(table.recordCount(), listed);
            return;
        }
        duringListing = {&file, true, false};
        if (searched)
            search(table, QStringLiteral("Ahmadi"));
        const int listed = table.recordCount();
        QVERIFY2(duringListing.fired, "the other program wrote during a listing");
        QCOMPARE(listed, searched ? kRows / 3 : kRows); // its row came too late for this listing
        // What the import and the list command call: nothing listed again
        // unless another program wrote since the rows were listed.
        table.setFiltered(table.filtered());
        QCOMPARE(table.recordCount(), listed + 1);
        QCOMPARE(nameAt(table, listed), QStringLiteral("theirs"));
    }

    // Inside a turn the file is checked once; a change from outside after
    // that is seen by the first call after the turn, or after the event loop
    // waited inside it.
    void changeAfterATurnIsSeen_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("loopWaits");
        for (const bool replaced : {false, true}) {
            const QString what = replaced ? QStringLiteral("file replaced") : QStringLiteral("another program appends");
            QTest::newRow(qPrintable(what + ", then the turn ends")) << replaced << false;
            QTest::newRow(qPrintable(what + ", then the event loop waits in the turn")) << replaced << true;
        }
    }
    void changeAfterATurnIsSeen()
    {
        QFETCH(bool, replaced);
        QFETCH(bool, loopWaits);
        TempTable file(entries());
        TempTable other({{"7", "other", "Ahmadi", "y"}});
        QDir::setCurrent(file.dir());
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows);
        QString error;
        {
            std::optional<CheckTurn> turn(std::in_place);
            search(table, QStringLiteral("Ahmadi"));
            QCOMPARE(table.recordCount(), kRows / 3);
            if (replaced)
                QVERIFY(::rename(QFile::encodeName(other.path()).constData(),
                                 QFile::encodeName(file.path()).constData()) == 0);
            else
                file.exec(kTheirs);
            if (loopWaits) {
                QEventLoop loop; // as a dialog shown inside waits
                QTimer::singleShot(1, &loop, &QEventLoop::quit);
                loop.exec();
            } else
                turn.reset();
            error = errorOf([&] { table.setFiltered(true); });
        }
        if (replaced) {
            QVERIFY2(error.contains(QStringLiteral("was moved or deleted")), qPrintable(error));
            QCOMPARE(table.recordCount(), 1); // the file there now
            QCOMPARE(nameAt(table, 0), QStringLiteral("other"));
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(table.recordCount(), kRows / 3 + 1);
            QCOMPARE(nameAt(table, kRows / 3), QStringLiteral("theirs"));
        }
    }

    // Between turns a read goes by a watch on the names on the way to the
    // file instead of walking its path (PathWatch.h): whatever puts another
    // file at the path, the next search shows that one.
    void fileElsewhereIsSeenBySearch_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("another file renamed over it") << 0;
        QTest::newRow("deleted, another made in its place") << 1;
        QTest::newRow("its folder renamed, another put in its place") << 2;
        QTest::newRow("a folder above renamed, another made in its place") << 3;
    }
    void fileElsewhereIsSeenBySearch()
    {
        QFETCH(int, how);
        TempTable file(entries());
        TempTable other({{"7", "other", "Ahmadi", "y"}});
        // FOLDER/top/mid/bank.db, named by its whole path: the working folder
        // moves with a folder renamed.
        const QString top = file.dir() + QStringLiteral("/top");
        const QString mid = top + QStringLiteral("/mid");
        QVERIFY(QDir().mkpath(mid));
        QVERIFY(QFile::rename(file.path(), mid + QStringLiteral("/bank.db")));
        const QString path = mid + QStringLiteral("/bank.db");
        Table table;
        phonebook::configureTable(table);
        table.setTableName(path);
        table.open();
        search(table, QStringLiteral("Ahmadi"));
        QCOMPARE(table.recordCount(), kRows / 3);
        search(table, QStringLiteral("Karimi")); // with nothing changed in between
        QCOMPARE(table.recordCount(), kRows - kRows / 3);

        const auto rename = [](const QString& from, const QString& to) {
            return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        switch (how) {
        case 0:
            QVERIFY(rename(other.path(), path));
            break;
        case 1:
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::copy(other.path(), path));
            break;
        case 2:
            QVERIFY(rename(mid, mid + QStringLiteral(".old")));
            QVERIFY(rename(other.dir(), mid));
            break;
        case 3:
            QVERIFY(rename(top, top + QStringLiteral(".old")));
            QVERIFY(QDir().mkpath(mid));
            QVERIFY(QFile::copy(other.path(), path));
            break;
        }
        const QString error = errorOf([&] { search(table, QStringLiteral("Ahmadi")); });
        QVERIFY2(error.contains(QStringLiteral("was moved or deleted")), qPrintable(error));
        QVERIFY(table.active());
        QCOMPARE(table.recordCount(), 1); // the file there now
        QCOMPARE(nameAt(table, 0), QStringLiteral("other"));
        search(table, QStringLiteral("Ahmadi"));
        QCOMPARE(table.recordCount(), 1);
    }

    // A write checks the file again, however recently a read in the same
    // turn did: nothing goes into a file replaced meanwhile.
    void saveInATurnChecksTheFileAgain()
    {
        TempTable file(entries());
        TempTable other({{"7", "other", "Ahmadi", "y"}});
        QDir::setCurrent(file.dir());
        Table table;
        openTable(table);
        const CheckTurn turn;
        search(table, QStringLiteral("Ahmadi"));
        QVERIFY(QFile::rename(file.path(), file.path() + QStringLiteral(".moved")));
        QVERIFY(QFile::rename(other.path(), file.path()));
        const QString error = errorOf([&] { testing_support::saveEntry(table, {"3", "lost", "Ahmadi", "x"}); });
        QVERIFY2(error.contains(QStringLiteral("was moved or deleted")), qPrintable(error));
        SQLite::Database old((file.path() + QStringLiteral(".moved")).toStdString());
        QCOMPARE(old.execAndGet("SELECT count(*) FROM bank").getInt(), kRows);
    }
};

QTEST_GUILESS_MAIN(ChangeChecksTest)
#include "tst_change_checks.moc"
