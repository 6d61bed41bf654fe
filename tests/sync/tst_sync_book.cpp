// The sync's bookkeeping file: its layout's version is recorded; a file from
// before versions were recorded is taken and migrated, one of a later
// version refused in one line, left as it is.

#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "platform/Error.h"
#include "tests/support/Folders.h"
#include "tests/sync/MemoryAddressBook.h"
#include "tests/support/TempTable.h"

#include <QFile>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace phonebook;
using testing_support::MemoryAddressBook;
using testing_support::fileDigest;
using testing_support::TempTable;

namespace {

int versionOf(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA user_version").getInt();
}

} // namespace

class TestSyncBook : public QObject {
    Q_OBJECT

private slots:
    void newFileHasVersion()
    {
        TempTable table({{"0911", "Ali", "Alavi", ""}});
        MemoryAddressBook book;
        QCOMPARE(sync::syncTable(table.path(), book).sent, 1);
        QCOMPARE(versionOf(sync::SyncBook::pathFor(table.path())), 1);
    }

    // A file as syncs wrote it before the version was recorded: the same
    // tables, user_version 0. It is taken as it is, and the version recorded.
    void olderMigrated()
    {
        TempTable table({{"0911", "Ali", "Alavi", ""}});
        MemoryAddressBook book;
        sync::syncTable(table.path(), book);
        const QString path = sync::SyncBook::pathFor(table.path());
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA user_version = 0");
        }
        const sync::SyncReport again = sync::syncTable(table.path(), book);
        QCOMPARE(again.sent + again.received + again.deletedHere + again.deletedThere, 0);
        QCOMPARE(versionOf(path), 1);
        QCOMPARE(book.cards().size(), 1);
    }

    void newerRefused()
    {
        TempTable table({{"0911", "Ali", "Alavi", ""}});
        MemoryAddressBook book;
        sync::syncTable(table.path(), book);
        const QString path = sync::SyncBook::pathFor(table.path());
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA user_version = 7; PRAGMA journal_mode = DELETE");
        }
        const QByteArray before = fileDigest(path), tableBefore = fileDigest(table.path());
        QVERIFY(QFile::exists(path));
        const int requests = book.requests();
        try {
            sync::syncTable(table.path(), book);
            QFAIL("a bookkeeping file of a later version was used");
        } catch (const platform::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("%1 was written by a later version of this program (its bookkeeping "
                                                 "version 7, this one reads up to 1): sync with that version, or move "
                                                 "the file away to start over")
                                      .arg(path));
        }
        QCOMPARE(fileDigest(path), before);
        QCOMPARE(fileDigest(table.path()), tableBefore);
        QCOMPARE(book.requests(), requests);
    }
};

QTEST_GUILESS_MAIN(TestSyncBook)
#include "tst_sync_book.moc"
