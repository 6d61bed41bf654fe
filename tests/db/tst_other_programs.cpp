// What other programs do to the file while the phone book runs, or before:
// values stored in forms the program never writes, rules of the table that
// refuse or replace an entry, indexes dropped, the file moved or deleted.

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "testkit/TableActions.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using platform::db::Table;
using testing_support::Entry;
using testing_support::errorOf;
using testing_support::saveEntry;
using testing_support::sqlite3Tool;
using testing_support::TempTable;

namespace {

qint64 countRows(const QString& path, const QString& where = QStringLiteral("1"))
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT count(*) FROM bank WHERE " + where.toStdString());
    count.executeStep();
    return count.getColumn(0).getInt64();
}

// Copies bank.db alone, as a backup program or a user with cp would, and
// reads the names the copy holds.
QStringList namesInCopy(const QString& path)
{
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("bank.db"));
    if (!QFile::copy(path, copy))
        return {QStringLiteral("(not copied)")};
    SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement names(db, "SELECT name FROM bank ORDER BY rowid");
    QStringList found;
    while (names.executeStep())
        found << QString::fromStdString(names.getColumn(0).getString());
    return found;
}

QString journalMode(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement mode(db, "PRAGMA journal_mode");
    mode.executeStep();
    return QString::fromStdString(mode.getColumn(0).getString());
}


// Another program looking at the phone book's path, or making it, while the
// table tool makes it: a VFS over the default one that, at each file SQLite
// opens in the folder, notes what stands at the path (another program would
// find that there), and with `theirs` given, at the first open writes theirs
// at the path when nothing stands there yet.
struct RacingVfs {
    static inline sqlite3_vfs* base = nullptr;
    static inline sqlite3_vfs racing{};
    static inline std::string folder;
    static inline std::string target;
    static inline QByteArray theirs;
    static inline bool made = false;
    static inline QStringList seen;

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        if (name && std::strncmp(name, folder.c_str(), folder.size()) == 0) {
            struct stat st {};
            seen << (::lstat(target.c_str(), &st) != 0 ? QStringLiteral("nothing")
                                                       : QStringLiteral("%1 bytes").arg(st.st_size));
            if (!made && !theirs.isEmpty()) {
                const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    made = ::write(fd, theirs.constData(), std::size_t(theirs.size())) == theirs.size();
                    ::close(fd);
                }
            }
        }
        return base->xOpen(base, name, file, flags, outFlags);
    }

    explicit RacingVfs(const QString& path, const QByteArray& contents = {})
    {
        base = sqlite3_vfs_find(nullptr);
        racing = *base;
        racing.zName = "racing";
        racing.xOpen = &RacingVfs::open;
        racing.pNext = nullptr;
        const QFileInfo info(path);
        const QString dir = QDir(info.absolutePath()).canonicalPath() + u'/'; // as SQLite names its files
        folder = QFile::encodeName(dir).toStdString();
        target = QFile::encodeName(dir + info.fileName()).toStdString();
        theirs = contents;
        made = false;
        seen.clear();
        sqlite3_vfs_register(&racing, 1);
    }
    ~RacingVfs()
    {
        sqlite3_vfs_unregister(&racing);
        sqlite3_vfs_register(base, 1);
    }
};

QStringList namesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class OtherProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(testing_support::sqlite3Tool(":memory:", "SELECT 1;").contains("1"), "the sqlite3 tool is needed"); }

    // Values no text round trip gives back: bytes that are not UTF-8, and
    // blobs. What the user saw is compared with the bytes stored.
    void entriesThatAreNotTextCanBeDeletedAndEdited_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("invalid UTF-8 text") << "CAST(X'41FF42' AS TEXT)";
        QTest::newRow("blob of bytes") << "X'00FF10C3'";
        QTest::newRow("lone surrogate encoded") << "CAST(X'EDA080' AS TEXT)";
    }

    void entriesThatAreNotTextCanBeDeletedAndEdited()
    {
        QFETCH(QString, value);
        TempTable file({{"1", "a", "f", "x"}});
        QCOMPARE(testing_support::sqlite3Tool(file.path(), QStringLiteral("INSERT INTO bank VALUES ('2', %1, 'f', %1);"
                                                          "INSERT INTO bank VALUES ('3', %1, 'g', 'y');")
                                              .arg(value)),
                 QString());
        Table table;
        phonebook::configureTable(table);
        table.open();
        QCOMPARE(table.recordCount(), 3);
        table.moveTo(1);
        QCOMPARE(errorOf([&] { table.remove(); }), QString());
        QCOMPARE(countRows(file.path()), 2);
        QCOMPARE(countRows(file.path(), "num = '2'"), 0);

        // Row 1 is now the third entry: an edit of another field is written.
        QCOMPARE(table.fieldValue(phonebook::kNum), QStringLiteral("3"));
        table.edit();
        table.setFieldValue(phonebook::kFamily, QStringLiteral("changed"));
        QCOMPARE(errorOf([&] { table.post(); }), QString());
        QCOMPARE(countRows(file.path(), "num = '3' AND family = 'changed'"), 1);
        QCOMPARE(countRows(file.path(), "num = '3' AND name = " + value), 1); // the undecodable value stays as stored
    }

    void undecodableEntryChangedByAnotherProgramIsNotDeleted()
    {
        TempTable file;
        QCOMPARE(testing_support::sqlite3Tool(file.path(), "INSERT INTO bank VALUES ('1', CAST(X'41FF42' AS TEXT), 'f', 'x');"), QString());
        Table table;
        phonebook::configureTable(table);
        table.open();
        const QString shown = table.fieldValue(phonebook::kName);
        // Other bytes that show as the same text.
        QCOMPARE(testing_support::sqlite3Tool(file.path(), "UPDATE bank SET name = CAST(X'41FE42' AS TEXT);"), QString());
        QVERIFY(errorOf([&] { table.remove(); }).contains(QStringLiteral("another program changed or deleted")));
        QCOMPARE(table.fieldValue(phonebook::kName), shown);
        QCOMPARE(countRows(file.path()), 1);
    }

    // Rules of the table that drop an entry without an error: the entry was
    // not saved, and the post says so instead of reporting it saved.
    void entryTheTableDropsIsNotReportedSaved_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::newRow("unique on conflict ignore")
            << "CREATE TABLE bank (num TEXT UNIQUE ON CONFLICT IGNORE, name TEXT, family TEXT, \"add\" TEXT);";
        QTest::newRow("trigger raising ignore")
            << "CREATE TABLE bank (num TEXT, name TEXT, family TEXT, \"add\" TEXT);"
               "CREATE TRIGGER one_number BEFORE INSERT ON bank WHEN NEW.num IN (SELECT num FROM bank) "
               "BEGIN SELECT RAISE(IGNORE); END;";
    }

    void entryTheTableDropsIsNotReportedSaved()
    {
        QFETCH(QString, schema);
        TempTable file({}, false);
        QCOMPARE(sqlite3Tool(file.path(), schema + "INSERT INTO bank VALUES ('1', 'a', 'f', 'x');"), QString());
        Table table;
        phonebook::configureTable(table);
        const QString error = errorOf([&] { saveEntry(table, {"1", "b", "g", "y"}); });
        QVERIFY2(error.startsWith(QStringLiteral("Table1: ")) && error.contains(QStringLiteral("refused the entry")),
                 qPrintable(error));
        QCOMPARE(table.state(), Table::State::Insert); // pending with its fields, as after any failed post
        QCOMPARE(file.entries(), (std::vector<Entry>{{"1", "a", "f", "x"}}));
        table.cancel();
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(errorOf([&] { saveEntry(table, {"2", "b", "g", "y"}); }), QString()); // others are taken
        QCOMPARE(file.entries().size(), std::size_t(2));
    }

    // A rule that makes room for the entry by deleting another: the entry is
    // saved and shown, the deleted one goes from the grid, and the user is
    // told what the table did.
    void entryThatReplacesAnotherSaysSo()
    {
        TempTable file({}, false);
        QCOMPARE(sqlite3Tool(file.path(), "CREATE TABLE bank (num TEXT UNIQUE ON CONFLICT REPLACE, name TEXT, "
                                          "family TEXT, \"add\" TEXT);"
                                          "INSERT INTO bank VALUES ('1', 'a', 'f', 'x'), ('2', 'b', 'f', 'x');"),
                 QString());
        Table table;
        phonebook::configureTable(table);
        table.open();
        QCOMPARE(table.recordCount(), 2);
        QString error = errorOf([&] { saveEntry(table, {"1", "new", "g", "y"}); });
        QVERIFY2(error.contains(QStringLiteral("was saved")) && error.contains(QStringLiteral("deleted 1 other")),
                 qPrintable(error));
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(file.entries(), (std::vector<Entry>{{"2", "b", "f", "x"}, {"1", "new", "g", "y"}}));
        QCOMPARE(table.recordCount(), 2);
        QCOMPARE(table.value(0, table.fieldIndex(phonebook::kName)), QStringLiteral("b"));
        QCOMPARE(table.value(1, table.fieldIndex(phonebook::kName)), QStringLiteral("new"));
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("new"));

        // An edit that takes another entry's number.
        table.first();
        table.edit();
        table.setFieldValue(phonebook::kNum, QStringLiteral("1"));
        error = errorOf([&] { table.post(); });
        QVERIFY2(error.contains(QStringLiteral("was saved")) && error.contains(QStringLiteral("deleted 1 other")),
                 qPrintable(error));
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(file.entries(), (std::vector<Entry>{{"1", "b", "f", "x"}}));
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("b"));
    }

    // Another program deletes the newest entry while a search hides it; SQLite
    // hands its row id to the next entry saved. The saved entry showed as the
    // deleted one: the values read for that row id before the search were
    // still kept.
    void entrySavedUnderADeletedEntrysRowIdShowsItself_data()
    {
        QTest::addColumn<bool>("searched");
        QTest::newRow("deleted while a search hides it") << true;
        QTest::newRow("deleted before it was listed again") << false;
    }

    void entrySavedUnderADeletedEntrysRowIdShowsItself()
    {
        QFETCH(bool, searched);
        TempTable file({{"1", "a", "f", "x"}, {"2", "b", "g", "y"}});
        Table table;
        phonebook::configureTable(table);
        table.open();
        const int name = table.fieldIndex(phonebook::kName);
        QCOMPARE(table.value(1, name), QStringLiteral("b")); // read, and kept
        if (searched) {
            table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("f")));
            table.setFiltered(true);
            QCOMPARE(table.recordCount(), 1);
        }
        QCOMPARE(sqlite3Tool(file.path(), QStringLiteral("DELETE FROM bank WHERE num = '2';")), QString());
        if (!searched)
            table.moveTo(0); // nothing listed again
        QCOMPARE(errorOf([&] { saveEntry(table, {"3", "c", "f", "z"}); }), QString());
        QCOMPARE(file.entries(), (std::vector<Entry>{{"1", "a", "f", "x"}, {"3", "c", "f", "z"}}));
        QCOMPARE(table.recordCount(), 2);
        const int last = 1;
        QCOMPARE(table.value(last, table.fieldIndex(phonebook::kNum)), QStringLiteral("3"));
        QCOMPARE(table.value(last, name), QStringLiteral("c"));
        QCOMPARE(table.value(last, table.fieldIndex(phonebook::kAdd)), QStringLiteral("z"));
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("c"));

        // Every row listed again: the two entries, once each.
        table.setFiltered(false);
        QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
        QStringList shown;
        for (int row = 0; row < table.recordCount(); ++row)
            shown << table.value(row, table.fieldIndex(phonebook::kNum)) + table.value(row, name);
        QCOMPARE(shown, (QStringList{"1a", "3c"}));
    }

    // bank.db alone is the phone book whenever no save is under way: a file
    // the table tool makes has a rollback journal, and a write-ahead log is
    // copied into the file after every save.
    void fileCopiedAloneHoldsEveryConfirmedEntry_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("as made by create") << false;
        QTest::newRow("write-ahead log") << true;
    }

    void fileCopiedAloneHoldsEveryConfirmedEntry()
    {
        QFETCH(bool, wal);
        TempTable file({{"1", "a", "f", "x"}});
        QCOMPARE(journalMode(file.path()), QStringLiteral("delete"));
        if (wal)
            file.exec(QStringLiteral("PRAGMA journal_mode = WAL")); // as older files and other tools make it
        Table table;
        phonebook::configureTable(table);
        saveEntry(table, {"2", "b", "f", "x"});
        QCOMPARE(namesInCopy(file.path()), (QStringList{"a", "b"}));
        table.moveTo(0);
        table.edit();
        table.setFieldValue(phonebook::kName, QStringLiteral("edited"));
        table.post();
        QCOMPARE(namesInCopy(file.path()), (QStringList{"edited", "b"}));
        table.remove();
        QCOMPARE(namesInCopy(file.path()), (QStringList{"b"}));
        QCOMPARE(journalMode(file.path()), wal ? QStringLiteral("wal") : QStringLiteral("delete"));
    }

    // The program lists every row through the first names' search index when
    // the file has a current one; another tool may drop it, or put another
    // index under its name, while the program runs.
    void indexDroppedWhileRunningChangesNothingSeen_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("dropped") << "DROP INDEX bank_name_folded;";
        QTest::newRow("replaced by a partial one")
            << "DROP INDEX bank_name_folded; CREATE INDEX bank_name_folded ON bank (name) WHERE name > 'n150';";
        QTest::newRow("every index dropped")
            << "DROP INDEX bank_name_folded; DROP INDEX bank_family_folded; DROP INDEX bank_add_folded;";
    }

    void indexDroppedWhileRunningChangesNothingSeen()
    {
        QFETCH(QString, sql);
        std::vector<Entry> entries;
        for (int i = 0; i < 200; ++i)
            entries.push_back({QString::number(i), QStringLiteral("n%1").arg(i, 3, 10, QChar(u'0')), "f", "a"});
        TempTable file(entries);
        Table table;
        phonebook::configureTable(table);
        table.open(); // the first rows listed
        QCOMPARE(sqlite3Tool(file.path(), sql), QString());
        QCOMPARE(table.recordCount(), 200);
        QCOMPARE(table.value(199, table.fieldIndex(phonebook::kName)), QStringLiteral("n199"));
        QCOMPARE(errorOf([&] { saveEntry(table, {"200", "n200", "f", "a"}); }), QString());
        QCOMPARE(table.recordCount(), 201);
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("n1*")));
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), 100);
        table.setFiltered(false);
        QCOMPARE(table.recordCount(), 201);

        // Built again while the program runs: used again, and nothing changes.
        QCOMPARE(sqlite3Tool(file.path(), "DROP INDEX IF EXISTS bank_name_folded;"), QString());
        {
            SQLite::Database db(file.path().toStdString(), SQLite::OPEN_READWRITE);
            phonebook::addSearchIndexes(db);
        }
        table.close();
        table.open();
        QCOMPARE(sqlite3Tool(file.path(), sql), QString());
        QCOMPARE(table.recordCount(), 201);
        QCOMPARE(file.entries().size(), std::size_t(201));
    }

    // Another phone book moved over bank.db, or bank.db deleted, while the
    // program runs: nothing goes into the old file, the user is told, the
    // old rows are no longer shown, and the file there now is the one used.
    void fileMovedOrDeletedWhileRunning_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::addColumn<bool>("replace"); // another file moved in; else deleted
        QTest::newRow("write-ahead log, replaced") << true << true;
        QTest::newRow("write-ahead log, deleted") << true << false;
        QTest::newRow("rollback journal, replaced") << false << true;
        QTest::newRow("rollback journal, deleted") << false << false;
    }

    void fileMovedOrDeletedWhileRunning()
    {
        QFETCH(bool, wal);
        QFETCH(bool, replace);
        TempTable file({{"1", "old", "f", "x"}});
        TempTable other({{"7", "other", "g", "y"}}); // the working folder now; the table opens file's
        QDir::setCurrent(file.dir());
        if (wal) {
            file.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
            other.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        }
        Table table;
        phonebook::configureTable(table);
        saveEntry(table, {"2", "saved", "f", "x"});
        QCOMPARE(table.recordCount(), 2);

        if (replace)
            QVERIFY(::rename(QFile::encodeName(other.path()).constData(), QFile::encodeName(file.path()).constData()) == 0);
        else
            QVERIFY(QFile::remove(file.path()));

        const QString error = errorOf([&] { saveEntry(table, {"3", "lost", "f", "x"}); });
        QVERIFY2(error.startsWith(QStringLiteral("Table1: bank.db was moved or deleted while the program was running")),
                 qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("read-only")), qPrintable(error));
        if (replace) {
            // The file there now is the one shown, and the next save goes into it.
            QVERIFY(table.active());
            QCOMPARE(table.recordCount(), 1);
            QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("other"));
            QCOMPARE(errorOf([&] { saveEntry(table, {"3", "again", "f", "x"}); }), QString());
            // Moved back while a search is about to be shown: the search is
            // not applied, and the table stays as it is listed.
            QVERIFY(QFile::copy(file.path(), file.path() + ".copy"));
            QVERIFY(::rename(QFile::encodeName(file.path() + ".copy").constData(), QFile::encodeName(file.path()).constData()) == 0);
            table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("nobody")));
            QVERIFY(errorOf([&] { table.setFiltered(true); }).contains(QStringLiteral("was moved or deleted")));
            QVERIFY(!table.filtered());
            QCOMPARE(table.recordCount(), 2);
            table.setFiltered(true);
            QCOMPARE(table.recordCount(), 0);
            table.setFiltered(false);
            table.close();
            const testing_support::FileContents now = testing_support::readTableFile(file.path());
            QCOMPARE(now.integrity, QStringLiteral("ok"));
            QCOMPARE(now.entries, (std::vector<Entry>{{"7", "other", "g", "y"}, {"3", "again", "f", "x"}}));
        } else {
            QVERIFY2(error.contains(QStringLiteral("was not found")), qPrintable(error));
            QVERIFY(!table.active());
            QCOMPARE(table.recordCount(), 0); // the old rows are gone from the grid
            QCOMPARE(errorOf([&] { phonebook::createTableFile(file.path()); }), QString());
            QCOMPARE(errorOf([&] { saveEntry(table, {"3", "new", "f", "x"}); }), QString());
            table.close();
            const testing_support::FileContents now = testing_support::readTableFile(file.path());
            QCOMPARE(now.integrity, QStringLiteral("ok"));
            QCOMPARE(now.entries, (std::vector<Entry>{{"3", "new", "f", "x"}}));
        }
    }

    // Another program that looks at the path while the table is made (a
    // second program starting, or the next start after a crash) finds
    // nothing there, never an empty or half-made file it would refuse or
    // take for something else; then the whole table, alone in its folder.
    void createShowsNoFileUntilItIsWhole()
    {
        TempTable file({}, false);
        QString error;
        QStringList seen;
        {
            const RacingVfs vfs(file.path());
            error = errorOf([&] { phonebook::createTableFile(file.path()); });
            seen = RacingVfs::seen;
        }
        QCOMPARE(error, QString());
        QVERIFY2(!seen.isEmpty(), "SQLite opened no file in the folder");
        QCOMPARE(seen, QStringList(seen.size(), QStringLiteral("nothing")));
        QCOMPARE(namesIn(file.dir()), QStringList{QStringLiteral("bank.db")});
        const phonebook::TableCheck check = phonebook::checkTableFile(file.path());
        QVERIFY2(check.usable, qPrintable(check.problems.join(u'\n')));
        QCOMPARE(journalMode(file.path()), QStringLiteral("delete"));
        QCOMPARE(testing_support::readTableFile(file.path()).entries, std::vector<Entry>{});
    }

    // Two creates at once (the menu entry started twice on a first run): the
    // one that finds a file made by the other while it made its own leaves
    // that file alone, entries and all, instead of putting its own there,
    // and takes its own away.
    void createLeavesAFileAnotherProgramMadeMeanwhile()
    {
        QByteArray theirs;
        {
            TempTable other({{"1", "theirs", "f", "x"}});
            QFile made(other.path());
            QVERIFY(made.open(QIODevice::ReadOnly));
            theirs = made.readAll();
        }
        TempTable file({}, false);
        QString error;
        {
            const RacingVfs vfs(file.path(), theirs);
            error = errorOf([&] { phonebook::createTableFile(file.path()); });
        }
        QVERIFY(RacingVfs::made);
        QVERIFY2(error.endsWith(QStringLiteral("exists already; it was left as it is")), qPrintable(error));
        QFile there(file.path());
        QVERIFY(there.open(QIODevice::ReadOnly));
        QCOMPARE(there.readAll(), theirs);
        QCOMPARE(namesIn(file.dir()), QStringList{QStringLiteral("bank.db")});
    }
};

QTEST_GUILESS_MAIN(OtherProgramsTest)
#include "tst_other_programs.moc"
