// The dataset over bank.db: opening, states, posting, filtering, deleting,
// and the errors each of them raises.

#include "data/PhoneBook.h"
#include "data/PhoneBookPlace.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "testkit/TableActions.h"
#include "tests/support/TempTable.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <QSignalSpy>
#include <QTest>

using platform::db::Table;
using testing_support::Entry;
using testing_support::errorOf;
using testing_support::saveEntry;
using testing_support::TempTable;

namespace {

// Tests address these rows by position, so their order and number are part of the expectations:
// row 0 is Ali, row 1 has the address Shiraz, and the asterisk stands at row 3. The values are
// close to each other in the ways a filter must tell apart: two names that differ only in letter
// case, one name that begins with another, an apostrophe, a name that is just the prefix sign, and
// an address with a comma. Within an entry the order is num, name, family, add.
const std::vector<Entry> kFixture{
    {"111", "Ali", "Karimi", "Tehran"},
    {"222", "ali", "Karimi", "Shiraz"},
    {"333", "O'Brien", "Smith", "Dublin"},
    {"444", "*", "Star", "Nowhere"},
    {"555", "Alireza", "Ahmadi", "Tehran, Vanak"},
    {"666", "Sara", "Ahmadi", "Tabriz"},
};

// Every test calls this on its Table before using it. The error texts that are compared whole
// below begin with the name Table1.
void configure(Table& table) { phonebook::configureTable(table); }

// Reads the name column of the rows the table lists at that moment, in list order, so with a
// filter on it gives just the matching names.
QStringList visibleNames(const Table& table)
{
    return testing_support::columnValues(table, phonebook::kName);
}

} // namespace

// Each test declares its TempTable before its Table, so the Table is destroyed first, while the
// file is still there. Results are checked from two sides: through the Table, which shows the
// listed rows and the pending record, and through file.entries(), which shows what has reached the
// file. A slot ending in _data fills the rows for the slot of the same name, which then runs once
// per row with a new file and a new Table.
class TableTest : public QObject {
    Q_OBJECT

private slots:
    // Positions count from 0, so after open the cursor is at recNo 0. The second open is made with
    // the cursor and list in place and must leave the count at 6, not add the rows again.
    void openPlacesCursorOnFirstRecord()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        QVERIFY(!table.active());
        QVERIFY(table.isEmpty()); // a closed table reads as empty
        table.open();
        QVERIFY(table.active());
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(table.recordCount(), int(kFixture.size()));
        QCOMPARE(table.recNo(), 0);
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("Ali"));
        table.open(); // on an open table: nothing happens
        QCOMPARE(table.recordCount(), int(kFixture.size()));
    }

    // The expected column holds only the part of the message that depends on the kind of file. The
    // common start and the folder are checked in the test itself, for each row alike.
    void openReportsUnusableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // The menu's phone book comes first, then the command that makes one here.
        QTest::newRow("missing") << "missing"
                                 << "was not found. The phone book the menu opens is " + phonebook::menuPhoneBookFile()
                                        + ": start Phone Book from the menu, or phonebook in "
                                        + phonebook::menuPhoneBookFolder()
                                        + "; phonebook-db takes it when DIR is left out in a folder without bank.db. "
                                          "Create a new, empty phone book there instead with: phonebook-db create";
        QTest::newRow("folder") << "folder" << "is a folder, not a phone-book table file";
        QTest::newRow("random bytes") << "garbage" << "is not a phone-book table file";
        QTest::newRow("no table bank") << "notable" << "holds no table named bank";
    }

    // Builds one kind of unusable bank.db, tries to open it, and then checks three things: the
    // message names table, file and folder, the table stays closed, and the disk is as it was
    // before the attempt.
    void openReportsUnusableFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // With false as the second argument no bank.db is made, so the kind "missing" needs no
        // branch below.
        TempTable file({}, false);
        if (kind == u"folder") {
            QVERIFY(QDir(file.dir()).mkdir(QStringLiteral("bank.db")));
        } else if (kind == u"garbage") {
            QFile f(file.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An SQLite database starts with a fixed header text. A block of one repeated byte
            // does not have it, so the file exists and is readable but is no database.
            f.write(QByteArray(4096, '\x5a'));
        } else if (kind == u"notable") {
            file.exec(QStringLiteral("CREATE TABLE other (x)"));
        }
        // Filled only when bank.db is a regular file. For the missing file and the folder it stays
        // empty and is not compared later.
        QByteArray before;
        if (QFileInfo(file.path()).isFile()) {
            QFile f(file.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }

        Table table;
        configure(table);
        const QString message = errorOf([&] { table.open(); });
        QVERIFY2(message.startsWith(QStringLiteral("Table1: \"bank.db\" in ")), qPrintable(message));
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.contains(file.dir()), qPrintable(message));
        QVERIFY(!table.active());

        if (kind == u"missing") {
            QVERIFY(!QFileInfo::exists(file.path())); // never created
        } else if (QFileInfo(file.path()).isFile()) {
            // A failed open must not write: the bytes are compared with those read before the
            // attempt, which also covers the valid database that merely lacks the table.
            QFile f(file.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // Follows one new record from append to the file. The pending record counts as a row at once:
    // recordCount is 1 and isEmpty is false before anything is posted, and post keeps the count at
    // 1 instead of adding a second row.
    void appendSetPostStoresEntry()
    {
        TempTable file;
        Table table;
        configure(table);
        table.open();
        QVERIFY(table.isEmpty());
        table.append();
        QCOMPARE(table.state(), Table::State::Insert);
        QVERIFY(!table.isEmpty());
        QCOMPARE(table.recordCount(), 1);
        table.setFieldValue(QStringLiteral("NUM"), QStringLiteral("0912")); // names matched regardless of case
        table.setFieldValue(phonebook::kName, QStringLiteral("علي"));
        // Two blanks are a value like any other. The last check expects them back untrimmed, so
        // post must not turn them into an empty text.
        table.setFieldValue(phonebook::kFamily, QStringLiteral("  "));
        table.setFieldValue(phonebook::kAdd, QStringLiteral("تهران"));
        QVERIFY(table.modified());
        table.post();
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.recNo(), 0);
        QCOMPARE(file.entries(), (std::vector<Entry>{{"0912", "علي", "  ", "تهران"}}));
    }

    void fieldErrorsNameTheField()
    {
        TempTable file;
        Table table;
        configure(table);
        table.open();
        table.append();
        QCOMPARE(errorOf([&] { table.setFieldValue(QStringLiteral("phone"), QStringLiteral("1")); }),
                 QStringLiteral("Table1: Field 'phone' not found"));
    }

    // A table without add still opens and accepts values for its other fields. The error comes
    // only when add itself is used, once by setting it and once by filtering on it.
    void tableMissingAFieldFailsOnlyWhereTheFieldIsNeeded()
    {
        TempTable file({}, false);
        file.exec(QStringLiteral("CREATE TABLE bank (num TEXT, name TEXT, family TEXT)"));
        Table table;
        configure(table);
        table.open();
        table.append();
        table.setFieldValue(phonebook::kNum, QStringLiteral("1"));
        QCOMPARE(errorOf([&] { table.setFieldValue(phonebook::kAdd, QStringLiteral("x")); }),
                 QStringLiteral("Table1: Field 'add' not found"));
        // Leaves insert state before the filter is touched. With the record still pending,
        // setFiltered would first try to post it, and the test would no longer look at the filter
        // alone.
        table.cancel();
        QCOMPARE(errorOf([&] {
                     table.setFilter(phonebook::searchFilter(phonebook::kAdd, QStringLiteral("x")));
                     table.setFiltered(true);
                 }),
                 QStringLiteral("Table1: Field 'add' not found"));
        // A filter that could not be applied must not be left switched on, or the table would
        // claim to be filtered while listing something else.
        QVERIFY(!table.filtered());
    }

    // Table and field names in the file are matched without regard to letter case, for writing,
    // filtering and reading. ADD is quoted in the statement because it is an SQL keyword.
    void fieldsInOtherLetterCaseWork()
    {
        TempTable file({}, false);
        file.exec(QStringLiteral("CREATE TABLE BANK (Num TEXT, NAME TEXT, Family TEXT, \"ADD\" TEXT)"));
        Table table;
        configure(table);
        table.open();
        saveEntry(table, {"1", "Ali", "Karimi", "Tehran"});
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Karimi")));
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.fieldValue(phonebook::kAdd), QStringLiteral("Tehran"));
    }

    // The unique index makes the second 111 fail in SQLite. The failed post must keep both the
    // insert state and the typed values, so that the user can correct the number and go on.
    void failedPostLeavesRecordPending()
    {
        TempTable file({{"111", "Ali", "Karimi", "Tehran"}});
        file.exec(QStringLiteral("CREATE UNIQUE INDEX one_number ON bank(num)"));
        Table table;
        configure(table);
        table.open();
        table.append();
        table.setFieldValue(phonebook::kNum, QStringLiteral("111"));
        const QString message = errorOf([&] { table.post(); });
        QVERIFY2(message.startsWith(QStringLiteral("Table1: \"bank.db\" in ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("refused the change")), qPrintable(message));
        QCOMPARE(table.state(), Table::State::Insert);
        QCOMPARE(table.fieldValue(phonebook::kNum), QStringLiteral("111"));
        // The next operation that needs browse state tries to post it again.
        QVERIFY(!errorOf([&] { table.setFiltered(false); }).isEmpty());
        // With 112 the index is satisfied. No post is called here: setFiltered needs browse state,
        // so it posts the pending record itself, and the file then holds 2 entries.
        table.setFieldValue(phonebook::kNum, QStringLiteral("112"));
        table.setFiltered(false);
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(file.entries().size(), std::size_t(2));
    }

    // What append does with a pending record depends on whether it was changed. The counts show
    // it: two appends in a row give 1 row, and a third one after a value was set gives 1 stored
    // entry plus 1 pending, so 2.
    void appendResolvesPendingRecord()
    {
        TempTable file;
        Table table;
        configure(table);
        table.open();
        table.append();
        table.append(); // an untouched new record is cancelled, not stored
        QCOMPARE(table.recordCount(), 1);
        table.setFieldValue(phonebook::kNum, QStringLiteral("1"));
        table.append(); // a changed one is posted first
        QCOMPARE(file.entries().size(), std::size_t(1));
        QCOMPARE(table.recordCount(), 2);
        // Drops only the pending record. The posted one stays, and the cursor returns to it at
        // position 0.
        table.cancel();
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(table.recNo(), 0);
    }

    // The text column is what a user types and the filter column is the expression searchFilter
    // must make of it: quotes are doubled, and a star at the end is kept as it is. The names are
    // those of the matching fixture rows in file order.
    void filterMatches_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("exact") << "family" << "Karimi" << "family='Karimi'" << QStringList{"Ali", "ali"};
        QTest::newRow("case-sensitive") << "name" << "ali" << "name='ali'" << QStringList{"ali"};
        QTest::newRow("part of a value finds nothing") << "name" << "Al" << "name='Al'" << QStringList{};
        QTest::newRow("prefix") << "name" << "Ali*" << "name='Ali*'" << QStringList{"Ali", "Alireza"};
        // Shows that the prefix search compares letter case too: of the three names that begin
        // with these letters in either case, only the one at row 1 is found.
        QTest::newRow("prefix is case-sensitive") << "name" << "al*" << "name='al*'" << QStringList{"ali"};
        QTest::newRow("prefix of an address with a comma")
            << "add" << "Tehran,*" << "add='Tehran,*'" << QStringList{"Alireza"};
        // A star marks a prefix only when text stands before it. Taken as a prefix sign here, it
        // would have an empty prefix and match all six rows.
        QTest::newRow("lone asterisk is literal") << "name" << "*" << "name='*'" << QStringList{"*"};
        QTest::newRow("quote") << "name" << "O'Brien" << "name='O''Brien'" << QStringList{"O'Brien"};
        QTest::newRow("quote prefix") << "name" << "O'*" << "name='O''*'" << QStringList{"O'Brien"};
        QTest::newRow("trailing space matters") << "name" << "Ali " << "name='Ali '" << QStringList{};
        QTest::newRow("no match") << "family" << "Nobody" << "family='Nobody'" << QStringList{};
        // As an SQL LIKE pattern, which by default ignores the case of ASCII letters, A% would
        // match three fixture names. The empty result shows that the percent sign is compared as a
        // plain character.
        QTest::newRow("sql wildcard is literal") << "name" << "A%" << "name='A%'" << QStringList{};
    }

    // Checks the expression and its effect in one pass. When nothing matches, the table is empty
    // and recNo is -1, otherwise the cursor is on the first match at 0.
    void filterMatches()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.setFilter(phonebook::searchFilter(field, text));
        QCOMPARE(table.filter(), filter);
        table.setFiltered(true);
        QCOMPARE(visibleNames(table), names);
        QCOMPARE(table.isEmpty(), names.isEmpty());
        QCOMPARE(table.recNo(), names.isEmpty() ? -1 : 0);
    }

    // Filters do not add up. No row is both Sara by name and one of two Ahmadi entries by the
    // first filter, so a combined filter would show one name where the second search must show
    // two.
    void secondSearchReplacesFirst()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("Sara")));
        table.setFiltered(true);
        QCOMPARE(visibleNames(table), QStringList{"Sara"});
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
        table.setFiltered(true);
        QCOMPARE(visibleNames(table), (QStringList{"Alireza", "Sara"}));
        table.moveTo(1);
        table.setFiltered(true); // already on: the cursor still goes to the first record
        QCOMPARE(table.recNo(), 0);
        // Turning the filter off brings back all six rows but does not clear the expression, which
        // can still be read afterwards.
        table.setFiltered(false);
        QCOMPARE(table.recordCount(), int(kFixture.size()));
        QCOMPARE(table.filter(), QStringLiteral("family='Ahmadi'")); // the text stays stored
    }

    // The accepted form is one field, an equals sign and one quoted value, with nothing after the
    // closing quote. Each row breaks one part of it.
    void malformedFilterIsRefused_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::newRow("no quotes") << "name=Ali";
        QTest::newRow("unclosed") << "name='Ali";
        QTest::newRow("trailing text") << "name='Ali' OR 1=1";
        QTest::newRow("no field") << "='Ali'";
        QTest::newRow("other operator") << "name<>'Ali'";
        // The quote after the O ends the value, which leaves Brien' as trailing text. The same
        // name is accepted in filterMatches, where searchFilter doubles the quote.
        QTest::newRow("lone quote inside") << "name='O'Brien'";
    }

    // The expression is refused by setFilter already, before any filtering is switched on. The
    // stored filter stays empty and the list keeps its six rows.
    void malformedFilterIsRefused()
    {
        QFETCH(QString, expression);
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        const QString message = errorOf([&] { table.setFilter(expression); });
        QVERIFY2(message.startsWith(QStringLiteral("Table1: Invalid filter expression")), qPrintable(message));
        QCOMPARE(table.filter(), QString());
        QCOMPARE(table.recordCount(), int(kFixture.size()));
    }

    // Both filter calls are accepted on a closed table and raise nothing. They are remembered, and
    // the first list after open is already filtered.
    void filterOnClosedTableTakesEffectOnOpen()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
        table.setFiltered(true);
        QVERIFY(table.isEmpty());
        table.open();
        QCOMPARE(visibleNames(table), (QStringList{"Alireza", "Sara"}));
    }

    // Posting and showing are separate: an entry the filter excludes is written all the same but
    // does not enter the list. The second entry matches, so it is listed last, after the two that
    // were there, and the cursor stands on it at position 2.
    void savedEntryHiddenByFilterIsInFile()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
        table.setFiltered(true);
        saveEntry(table, {"777", "Reza", "Rahimi", "Qom"});
        QCOMPARE(visibleNames(table), (QStringList{"Alireza", "Sara"}));
        QCOMPARE(file.entries().back(), (Entry{"777", "Reza", "Rahimi", "Qom"}));
        saveEntry(table, {"888", "Nima", "Ahmadi", "Qom"});
        QCOMPARE(visibleNames(table), (QStringList{"Alireza", "Sara", "Nima"}));
        QCOMPARE(table.recNo(), 2);
    }

    // After a removal the cursor keeps its position if a row moves up into it. Removing row 2
    // brings the asterisk from row 3 to row 2, and the signal is sent once.
    void removeDeletesCurrentAndMovesToNeighbour()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.moveTo(2);
        QSignalSpy removed(&table, &Table::rowRemoved);
        table.remove();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(table.recNo(), 2);
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("*"));
        QCOMPARE(file.entries().size(), kFixture.size() - 1);
        // Five rows are left, so this goes to row 4. Nothing follows it, so after the removal the
        // cursor ends at row 3, which is the last of the remaining four.
        table.moveTo(table.recordCount() - 1);
        table.remove(); // the last one: the cursor steps back
        QCOMPARE(table.recNo(), table.recordCount() - 1);
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("Alireza"));
    }

    // While a new record is pending, remove discards that record and does not delete a stored one.
    // The file must still equal the fixture, although the table had rows that could have been hit.
    void removeInInsertStateCancelsTheNewRecord()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.append();
        table.setFieldValue(phonebook::kName, QStringLiteral("typed"));
        table.remove();
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(file.entries(), kFixture);
        QCOMPARE(table.recordCount(), int(kFixture.size()));
    }

    // Two different refusals: a closed table raises its own message, and an open table whose
    // filter matches nothing counts as empty, even though the file holds six entries. Neither
    // attempt may change the file.
    void removeOnEmptyOrClosedTableRaises()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        QCOMPARE(errorOf([&] { table.remove(); }),
                 QStringLiteral("Table1: Cannot perform this operation on a closed dataset"));
        table.open();
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("nobody")));
        table.setFiltered(true);
        QVERIFY(table.isEmpty());
        QCOMPARE(errorOf([&] { table.remove(); }),
                 QStringLiteral("Table1: Cannot perform this operation on an empty dataset"));
        QCOMPARE(file.entries(), kFixture);
    }

    // Values set in edit state stay in the table until the record is posted, and moving to another
    // row posts it. The file is therefore read on both sides of moveTo.
    void editWritesWhenTheRowIsLeft()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.moveTo(1);
        table.edit();
        QCOMPARE(table.state(), Table::State::Edit);
        table.setFieldValue(phonebook::kAdd, QStringLiteral("Isfahan"));
        QCOMPARE(file.entries()[1].add, QStringLiteral("Shiraz"));
        table.moveTo(2);
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(file.entries()[1].add, QStringLiteral("Isfahan"));
        // Reads row 1 by position while the cursor is on row 2: the list must show the saved value
        // without being opened again.
        QCOMPARE(table.value(1, table.fieldIndex(phonebook::kAdd)), QStringLiteral("Isfahan"));
    }

    // The filter is applied again to an edited row when it is posted. Of the two matching rows the
    // first no longer fits, so it leaves the list, and the second moves up to position 0, where
    // the cursor is.
    void editThatLeavesTheFilterHidesTheRow()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Karimi")));
        table.setFiltered(true);
        table.edit();
        table.setFieldValue(phonebook::kFamily, QStringLiteral("Moradi"));
        table.post();
        QCOMPARE(visibleNames(table), QStringList{"ali"});
        QCOMPARE(table.recNo(), 0);
    }

    // A row id alone does not identify an entry. Without AUTOINCREMENT SQLite normally gives a new
    // row the largest id plus one, so after row 3 is deleted the next insert is row 3 again. A
    // delete or update must therefore also compare the values that were shown before it touches
    // the row.
    void deleteAndEditNeverHitAnEntryAnotherProgramPutThere()
    {
        TempTable file({{"1", "a", "f", "x"}, {"2", "b", "f", "x"}, {"3", "c", "f", "x"}});
        Table table;
        configure(table);
        table.open();
        QCOMPARE(visibleNames(table), (QStringList{"a", "b", "c"})); // what the user sees
        // Another program deletes "c" and saves "New", which SQLite gives c's row id.
        file.exec(QStringLiteral("DELETE FROM bank WHERE name = 'c'; "
                                 "INSERT INTO bank (num, name, family, \"add\") VALUES ('4', 'New', 'f', 'x')"));
        table.moveTo(2);
        QVERIFY(errorOf([&] { table.remove(); }).contains(QStringLiteral("another program changed or deleted")));
        QCOMPARE(file.entries().back().name, QStringLiteral("New"));
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("New")); // now shown as it is

        table.first();
        table.edit();
        // The other program changes name while the edit here changes only add. The post must still
        // be refused, because the row is no longer the one the edit began with. The edit state
        // stays, so the typed value is not lost.
        file.exec(QStringLiteral("UPDATE bank SET name = 'theirs' WHERE name = 'a'"));
        table.setFieldValue(phonebook::kAdd, QStringLiteral("mine"));
        QVERIFY(errorOf([&] { table.post(); }).contains(QStringLiteral("the change was not saved")));
        QCOMPARE(table.state(), Table::State::Edit);
        QCOMPARE(file.entries().front(), (Entry{"1", "theirs", "f", "x"}));
        table.cancel();
    }

    // To delete by comparing old values, the comparison has to cope with a number, with NULL,
    // which no SQL equals sign matches, and with 2.5, which the TEXT column converts to text. If
    // one of the four did not match, the row would be taken for a changed one and stay.
    void deleteMatchesValuesOfAnyStoredType()
    {
        TempTable file({}, false);
        file.exec(QStringLiteral("CREATE TABLE bank (num INTEGER, name TEXT, family, \"add\" TEXT);"
                                 "INSERT INTO bank VALUES (912, 'Ali', NULL, 2.5)"));
        Table table;
        configure(table);
        table.open();
        table.remove();
        QVERIFY(table.isEmpty());
        QVERIFY(file.entries().empty());
    }

    // With 300 entries, open lists only a first part, and the rest is read later. The exclusive
    // lock stops that later reading, which lets the test compare a caller that only asks for the
    // count with one that wants to change data.
    void rowsThatCannotBeListedYetAreNotLostSilently()
    {
        std::vector<Entry> many;
        for (int i = 0; i < 300; ++i)
            many.push_back({QString::number(i), "n", "f", "a"});
        TempTable file(many);
        file.exec(QStringLiteral("PRAGMA journal_mode = DELETE")); // readers wait for a writer
        Table table;
        configure(table);
        table.open();
        // Waits for the table's reader of the rows behind the first ones.
        SQLite::Database other(file.path().toStdString(), SQLite::OPEN_READWRITE, 5000);
        other.exec("BEGIN EXCLUSIVE");
        // A view asking cannot be told; it sees what was listed and does not
        // wait again and again.
        const int seen = table.recordCount();
        // At least one row was listed before the lock and at least one was not. Outside this range
        // the test would not be looking at a partly read list.
        QVERIFY(seen >= 1 && seen < 300);
        QCOMPARE(table.recordCount(), seen);
        // The user's next change can be told, and is refused whole.
        QVERIFY(errorOf([&] { table.append(); }).contains(QStringLiteral("in use by another program")));
        QCOMPARE(table.state(), Table::State::Browse);
        other.exec("ROLLBACK");
        // With the lock gone the remaining rows can be listed before the new one is added: 300 and
        // 1 make 301, with the new entry last at position 300.
        saveEntry(table, {"300", "n", "f", "a"});
        QCOMPARE(table.recordCount(), 301);
        QCOMPARE(table.recNo(), 300);
    }

    // In browse state a value cannot be set; append or edit has to come first.
    void setFieldOutsideEditStateRaises()
    {
        TempTable file(kFixture);
        Table table;
        configure(table);
        table.open();
        QCOMPARE(errorOf([&] { table.setFieldValue(phonebook::kName, QStringLiteral("x")); }),
                 QStringLiteral("Table1: Dataset not in edit or insert mode"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TableTest)
#include "tst_table.moc"
