// The guard of an open table file, on its own, over a connection of SQLite's
// own: when it says the file left its path, when a read may go by an earlier
// look, what it does with the write-ahead log of a file gone from its path,
// and the deletes a statement made besides.

#include "platform/db/CheckTurn.h"
#include "platform/db/FileGuard.h"
#include "platform/db/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio> // rename

using platform::db::CheckTurn;
using platform::db::FileGuard;
using platform::db::Statements;

namespace {

// A file with the table t(a UNIQUE ON CONFLICT REPLACE), open, watched by a
// guard from before it was opened, as a table opens its file.
struct OpenFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("bank.db"));
    sqlite3* db = nullptr;
    Statements statements;
    FileGuard guard;

    explicit OpenFile(const char* journal = "DELETE")
    {
        guard.watch(path);
        QVERIFY(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
        run(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(journal)));
        run(QStringLiteral("CREATE TABLE t(a TEXT UNIQUE ON CONFLICT REPLACE)"));
        statements.attach(db);
        guard.attach(db, statements, "t");
    }
    ~OpenFile()
    {
        guard.stop();
        statements.clear();
        sqlite3_close(db);
    }
    void run(const QString& sql) const
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        QVERIFY2(rc == SQLITE_OK, error);
    }
    void moveAway() const
    {
        QVERIFY(std::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".moved").constData()) == 0);
    }
};

int rowsIn(const QString& path)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &select, nullptr) == SQLITE_OK &&
            sqlite3_step(select) == SQLITE_ROW)
            count = sqlite3_column_int(select, 0);
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return count;
}

} // namespace

class FileGuardTest : public QObject {
    Q_OBJECT

private slots:
    void inPlaceUntilMoved()
    {
        OpenFile file;
        QCOMPARE(file.guard.place(), FileGuard::Place::InPlace);
        QVERIFY(file.guard.inPlace());
        QVERIFY(file.guard.inPlaceForRead());
        file.moveAway();
        QCOMPARE(file.guard.place(), FileGuard::Place::Moved);
        QVERIFY(!file.guard.inPlace());
        QVERIFY(!file.guard.inPlaceForRead());
    }

    // A file put back where it was is the file again; one copied in its
    // place is not.
    void anotherFileAtThePath()
    {
        OpenFile file;
        file.moveAway();
        QVERIFY(QFile::copy(file.path + ".moved", file.path));
        QVERIFY(!file.guard.inPlace());
        QVERIFY(QFile::remove(file.path));
        QVERIFY(std::rename(QFile::encodeName(file.path + ".moved").constData(),
                            QFile::encodeName(file.path).constData()) == 0);
        QVERIFY(file.guard.inPlace());
    }

    // Within a turn a read goes by the look already made, even past a move;
    // the write after it does not, nor does the read of the next turn.
    void aTurnLooksOnce()
    {
        OpenFile file;
        {
            CheckTurn turn;
            QVERIFY(file.guard.inPlaceForRead());
            file.moveAway();
            QVERIFY(file.guard.inPlaceForRead());
            QVERIFY(!file.guard.inPlace());
        }
        CheckTurn next;
        QVERIFY(!file.guard.inPlaceForRead());
    }

    // Opening counts as the look of its turn.
    void openingIsALook()
    {
        CheckTurn turn;
        OpenFile file;
        file.moveAway();
        QVERIFY(file.guard.inPlaceForRead());
    }

    // The saves a log held go into the moved file, and the log left at the
    // old place is cut to nothing, so the file put there next does not take
    // it for its own.
    void emptyLeftLog()
    {
        OpenFile file("WAL");
        file.run(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        file.run(QStringLiteral("INSERT INTO t VALUES ('x'), ('y')"));
        const QString log = file.path + "-wal";
        QVERIFY(QFileInfo(log).size() > 0);
        file.moveAway();
        file.guard.emptyLeftLog();
        QCOMPARE(QFileInfo(log).size(), 0);
        file.guard.stop();
        file.statements.clear();
        sqlite3_close(file.db);
        file.db = nullptr;
        QCOMPARE(rowsIn(file.path + ".moved"), 2);
    }

    // A rollback-journal file has no log to empty.
    void emptyLeftLogWithoutLog()
    {
        OpenFile file;
        file.run(QStringLiteral("INSERT INTO t VALUES ('x')"));
        file.moveAway();
        file.guard.emptyLeftLog();
        QVERIFY(!QFileInfo::exists(file.path + "-wal"));
        QCOMPARE(rowsIn(file.path + ".moved"), 1);
    }

    void copyLogIntoFile()
    {
        OpenFile file("WAL");
        file.run(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        file.run(QStringLiteral("INSERT INTO t VALUES ('x')"));
        file.guard.copyLogIntoFile();
        // The file alone, without its log, holds the entry.
        QTemporaryDir copy;
        const QString alone = copy.filePath(QStringLiteral("alone.db"));
        QVERIFY(QFile::copy(file.path, alone));
        QCOMPARE(rowsIn(alone), 1);
    }

    // Only the deletes made while watched count, and only of the table.
    void deletesBesides()
    {
        OpenFile file;
        file.run(QStringLiteral("CREATE TABLE other(a TEXT UNIQUE ON CONFLICT REPLACE)"));
        file.run(QStringLiteral("INSERT INTO t VALUES ('x'), ('y'); INSERT INTO other VALUES ('x')"));
        file.run(QStringLiteral("INSERT INTO t VALUES ('x')")); // not watched
        {
            const auto watching = file.guard.watchDeletes();
            QVERIFY(file.guard.deleted().empty());
            file.run(QStringLiteral("INSERT INTO other VALUES ('x'); INSERT INTO t VALUES ('y')"));
        }
        QCOMPARE(file.guard.deleted(), std::vector<std::int64_t>{2});
    }

    void deletedReport_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("ends");
        QTest::newRow("one") << 1 << QStringLiteral("deleted 1 other entry");
        QTest::newRow("more") << 3 << QStringLiteral("deleted 3 other entries");
    }
    void deletedReport()
    {
        QFETCH(int, count);
        QFETCH(QString, ends);
        OpenFile file;
        const QString report = file.guard.deletedReport(count);
        QVERIFY2(report.endsWith(ends), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("bank.db")), qPrintable(report));
    }
};

QTEST_GUILESS_MAIN(FileGuardTest)
#include "tst_file_guard.moc"
