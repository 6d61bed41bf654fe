// phonebook-db, run as a user would run it.

#include "data/PhoneBook.h"
#include "platform/db/SearchIndex.h"
#include "platform/db/Table.h"
#include "testkit/TableActions.h"
#include "tests/support/Folders.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using testing_support::fileDigest;
using testing_support::sqlite3Tool;
using testing_support::TempTable;

// Takes no path, so the calling test must have its TempTable alive for open to find that file.
// Each call opens a new Table, so no rows from an earlier search can slip into the result.
QStringList familiesFound(const QString& text)
{
    platform::db::Table table;
    phonebook::configureTable(table);
    table.open();
    table.setFilter(phonebook::searchFilter(phonebook::kFamily, text));
    table.setFiltered(true);
    return testing_support::columnValues(table, phonebook::kFamily);
}

namespace {

// The result of one run of the tool. In the tests below exit code 0 means done or usable, 1
// refused or not usable, and 2 wrong usage; -1 is set by tool() when the program gave no result.
struct Run {
    int exitCode;
    QString output;
};

// Starts the program as a process of its own and waits for its end. Both output channels are
// merged, so the tests can look for a text without knowing whether it was printed as a result or
// as an error.
Run tool(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args);
    // Waits up to 30 seconds. The call also returns false when the program could not be started,
    // so -1 covers that too. A process still running is killed when the QProcess is destroyed on
    // return.
    if (!process.waitForFinished(30000))
        return {-1, QStringLiteral("timed out")};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

// These tests see the tool only from outside: arguments go in, and exit code, output and the file
// left on disk are checked. The file is prepared, and often read again, through TempTable or a
// direct SQLite connection, so the tool's own report is not the only evidence.
class TableToolTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so a wrong
    // PHONEBOOK_DB_TOOL gives one clear failure instead of one per test.
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("PHONEBOOK_DB_TOOL")).isExecutable()); }

    void createMakesASoundEmptyTable()
    {
        TempTable dir({}, false);
        const Run created = tool({"create", dir.dir()});
        QCOMPARE(created.exitCode, 0);
        QVERIFY(dir.entries().empty());
        // Made under another name and put in place: that name is gone.
        QCOMPARE(QDir(dir.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("bank.db")});
        const Run checked = tool({"check", dir.dir()});
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(checked.output.contains("sound:"), qPrintable(checked.output));
        // A new table comes with its search indexes, so no run of index is needed after create.
        QVERIFY2(!checked.output.contains("no search index"), qPrintable(checked.output));
    }

    // An existing phone book must survive a second create. The digest shows that the file is byte
    // for byte the same, which a count of entries would not.
    void createRefusesAnExistingFile()
    {
        TempTable dir({{"1", "a", "b", "c"}});
        const QByteArray before = fileDigest(dir.path());
        const Run again = tool({"create", dir.dir()});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.output.contains("exists already"), qPrintable(again.output));
        QCOMPARE(fileDigest(dir.path()), before);
    }

    void checkTellsWhatIsWrong_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << "missing" << "was not found. The phone book the menu opens is";
        QTest::newRow("random bytes") << "garbage" << "not a phone-book table file";
        QTest::newRow("field missing") << "nofield" << "has no field add";
    }

    // A check only reads: whatever it finds, the file must have the same digest afterwards. For
    // the missing file there is no content to compare, so the test at the end makes sure that none
    // was created.
    void checkTellsWhatIsWrong()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        TempTable dir({}, false);
        if (kind == u"garbage") {
            QFile f(dir.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x01'));
        } else if (kind == u"nofield") {
            // A valid database with the right table name but without add. Table opens such a file
            // and fails only when the field is used, while check reports it as not usable.
            dir.exec("CREATE TABLE bank (num, name, family)");
        }
        const QByteArray before = fileDigest(dir.path());
        const Run checked = tool({"check", dir.dir()});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.output.contains(expected), qPrintable(checked.output));
        QVERIFY2(checked.output.contains("not usable"), qPrintable(checked.output));
        QCOMPARE(fileDigest(dir.path()), before);
        if (kind == u"missing")
            QVERIFY(!QFileInfo::exists(dir.path()));
    }

    // Starts from a table without any index, so the first run adds 3 and check no longer
    // complains. The second run adds 0, which shows that the command can be repeated without harm
    // to what is there.
    void indexAddsMissingSearchIndexes()
    {
        TempTable dir({}, false);
        dir.exec("CREATE TABLE bank (num TEXT, name TEXT, family TEXT, \"add\" TEXT)");
        QVERIFY(tool({"check", dir.dir()}).output.contains("no search index on family"));
        const Run indexed = tool({"index", dir.dir()});
        QCOMPARE(indexed.exitCode, 0);
        QVERIFY2(indexed.output.contains("added 3 search indexes to "), qPrintable(indexed.output));
        QVERIFY(!tool({"check", dir.dir()}).output.contains("no search index"));
        QVERIFY(tool({"index", dir.dir()}).output.contains("added 0 search indexes to "));
    }

    void countsReadAsEnglish_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("note");
        // The line break belongs to the expected text: it rules out forms such as "1 entry(s)",
        // which would also contain "1 entry".
        QTest::newRow("none") << 0 << "note: 0 entries\n";
        QTest::newRow("one") << 1 << "note: 1 entry\n";
        QTest::newRow("two") << 2 << "note: 2 entries\n";
    }

    // Runs the tool without DIR, so it works on the bank.db in the current folder, which the child
    // process inherits from the test.
    void countsReadAsEnglish()
    {
        QFETCH(int, entries);
        QFETCH(QString, note);
        TempTable dir;
        for (int i = 0; i < entries; ++i)
            dir.insert({{QString::number(i), "a", "b", "c"}});
        QVERIFY2(tool({"check"}).output.contains(note), qPrintable(note));
        // One search index missing: "1 search index", not "1 search index(es)".
        dir.exec("DROP INDEX bank_family_folded");
        const Run indexed = tool({"index"});
        // The text up to "to" is compared, so a plural ending after "index" would fail. Exactly
        // one index was dropped, so exactly one is added.
        QVERIFY2(indexed.output.startsWith("added 1 search index to "), qPrintable(indexed.output));
    }

    // DIR may name the table file itself, by any name; a name with nothing
    // behind it is a file when it ends in ".db", else a folder.
    void theTableFileItselfMayBeGiven()
    {
        TempTable dir({{"1", "a", "b", "c"}});
        const Run checked = tool({"check", dir.path()});
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(checked.output.contains("sound: " + dir.path()), qPrintable(checked.output));

        // Nothing exists under this name yet, so only the ending .db tells the tool that a file is
        // meant. Taken as a folder, it would lead to copy.db/bank.db, which is ruled out below.
        const QString other = dir.dir() + "/copy.db";
        const Run created = tool({"create", other});
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.output.contains("created an empty phone book: " + other), qPrintable(created.output));
        QVERIFY(QFileInfo(other).isFile());
        QVERIFY(!QFileInfo::exists(other + "/bank.db"));
        const Run indexed = tool({"index", other});
        QCOMPARE(indexed.exitCode, 0);
        QVERIFY2(indexed.output.contains("added 0 search indexes to " + other), qPrintable(indexed.output));

        // Not a name ending in .db, and not there: a folder that does not exist.
        const Run missing = tool({"create", dir.dir() + "/no/such/dir"});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.output, "phonebook-db: the folder " + dir.dir() + "/no/such/dir does not exist\n");
        // Looks at the topmost missing level, so the tool may not have created even a part of the
        // path before it refused.
        QVERIFY(!QFileInfo::exists(dir.dir() + "/no"));
    }

    // An index can have the expected name and still be built from another expression. The test
    // replaces two of them in that way and then checks that searches avoid them, that check
    // reports them, that index rebuilds them, and that the results are the same before and after.
    void staleSearchIndexIsNotTrustedAndIndexRebuildsIt()
    {
        // Built with an older folding that knew only the Yeh variants: Arabic
        // Kaf and Keheh still differ under it.
        const QString keheh = QStringLiteral("\u06A9\u0631\u064A\u0645\u064A");  // typed on a Persian keyboard
        const QString arabicKaf = QStringLiteral("\u0643\u0631\u064A\u0645\u064A"); // on an Arabic one
        TempTable dir({{"1", "a", keheh, "x"}, {"2", "b", arabicKaf, "y"}, {"3", "c", "Other", "z"}});
        const QString sql = QStringLiteral("DROP INDEX bank_family_folded;"
                                           "CREATE INDEX bank_family_folded ON bank (replace(family, char(1610), char(1740)));"
                                           "DROP INDEX bank_name_folded;"
                                           "CREATE INDEX bank_name_folded ON bank (name) WHERE name > 'a';");
        const QString failed = testing_support::sqlite3Tool(dir.path(), sql);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        {
            // The inner block closes this connection before the searches and the tool open the
            // file. The index on add was not touched and must be reported as current, so the state
            // is judged for each field separately.
            SQLite::Database db(dir.path().toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(platform::db::searchIndexState(db, "bank", phonebook::kFamily), platform::db::IndexState::Stale);
            QCOMPARE(platform::db::searchIndexState(db, "bank", phonebook::kName), platform::db::IndexState::Stale);
            QCOMPARE(platform::db::searchIndexState(db, "bank", phonebook::kAdd), platform::db::IndexState::Current);
        }
        // The searches and the listing do not go through the stale indexes:
        // every row is there, and either spelling finds both entries.
        QCOMPARE(familiesFound(keheh), (QStringList{keheh, arabicKaf}));
        QCOMPARE(familiesFound(arabicKaf), (QStringList{keheh, arabicKaf}));
        {
            platform::db::Table table;
            phonebook::configureTable(table);
            table.open();
            QCOMPARE(table.recordCount(), 3);
        }

        const Run checked = tool({"check", dir.dir()});
        // A stale index is reported but does not make the table unusable, since the searches do
        // without it. The exit code therefore stays 0.
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(checked.output.contains("the search index on family is stale"), qPrintable(checked.output));
        QVERIFY2(checked.output.contains("the search index on name is stale"), qPrintable(checked.output));
        QVERIFY2(!checked.output.contains("on add is stale"), qPrintable(checked.output));

        const Run indexed = tool({"index", dir.dir()});
        QCOMPARE(indexed.exitCode, 0);
        // Both indexes exist by name, so none counts as added. They are counted as rebuilt
        // instead, and a further run has nothing left to rebuild.
        QVERIFY2(indexed.output.contains("added 0"), qPrintable(indexed.output));
        QVERIFY2(indexed.output.contains("rebuilt 2 stale"), qPrintable(indexed.output));
        const Run after = tool({"check", dir.dir()});
        QVERIFY2(!after.output.contains("stale") && !after.output.contains("no search index"),
                 qPrintable(after.output));
        QVERIFY(!tool({"index", dir.dir()}).output.contains("rebuilt"));
        {
            SQLite::Database db(dir.path().toStdString(), SQLite::OPEN_READONLY);
            for (const QString& field : phonebook::searchedFields())
                QCOMPARE(platform::db::searchIndexState(db, "bank", field), platform::db::IndexState::Current);
            SQLite::Statement integrity(db, "PRAGMA integrity_check");
            QVERIFY(integrity.executeStep());
            QCOMPARE(integrity.getColumn(0).getString(), std::string("ok"));
        }
        QCOMPARE(familiesFound(keheh), (QStringList{keheh, arabicKaf}));
        QCOMPARE(dir.entries().size(), std::size_t(3));
    }

    // A field whose declared type makes SQLite store numbers turns what was
    // typed as 0912345678 into 912345678: the table's own rule, which the
    // program keeps, but check says so.
    void checkWarnsOfFieldsThatDropLeadingZeros_data()
    {
        // SQLite derives a column's conversion rule from the words in its declared type, so each
        // row is a full column list. The four fields stand in the same order in all of them,
        // because the test inserts by position.
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::newRow("integer") << "num INTEGER, name TEXT, family TEXT, \"add\" TEXT" << "num (declared INTEGER)";
        QTest::newRow("integer primary key") << "num INTEGER PRIMARY KEY, name, family, \"add\""
                                             << "num (declared INTEGER)";
        QTest::newRow("numeric name") << "num TEXT, name NUMERIC, family, \"add\"" << "name (declared NUMERIC)";
        QTest::newRow("real") << "num DOUBLE, name, family, \"add\"" << "num (declared DOUBLE)";
        // A type containing CHAR or CLOB gives text conversion, which keeps the leading zero. The
        // length in brackets has no effect on it.
        QTest::newRow("text") << "num TEXT, name VARCHAR(20), family CLOB, \"add\" TEXT" << "";
        // A column without a declared type converts nothing, so text stays text and no warning is
        // due.
        QTest::newRow("no types") << "num, name, family, \"add\"" << "";
    }

    void checkWarnsOfFieldsThatDropLeadingZeros()
    {
        QFETCH(QString, schema);
        QFETCH(QString, warning);
        TempTable dir({}, false);
        // Inserts values with leading zeros into num and name. An empty result from sqlite3Tool
        // means that the statements ran without an error.
        QCOMPARE(sqlite3Tool(dir.path(), QStringLiteral("CREATE TABLE bank (%1);"
                                                         "INSERT INTO bank VALUES ('0912345678', '01', 'f', 'a');")
                                             .arg(schema)),
                 QString());
        const Run checked = tool({"check", dir.dir()});
        QCOMPARE(checked.exitCode, 0); // usable still: the table converts as it was made to
        if (warning.isEmpty()) {
            QVERIFY2(!checked.output.contains("warning:"), qPrintable(checked.output));
            return;
        }
        QVERIFY2(checked.output.contains("warning: the field " + warning), qPrintable(checked.output));
        // This example is printed for the field name too, although '01' was inserted there. It
        // explains the rule and does not quote the stored value.
        QVERIFY2(checked.output.contains("0912345678 is stored as 912345678"), qPrintable(checked.output));
    }

    // A missing command and an unknown one both give 2, which keeps a mistake in the call apart
    // from a problem with the file, which gives 1.
    void wrongUsage()
    {
        QCOMPARE(tool({}).exitCode, 2);
        QCOMPARE(tool({"drop"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TableToolTest)
#include "tst_table_tool.moc"
