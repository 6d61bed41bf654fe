// Folding of Persian letter variants in searches: the rule itself, its SQL
// twin, and the search indexes that serve it.

#include "data/PhoneBook.h"
#include "platform/db/Collation.h"
#include "platform/db/FilterSql.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "platform/db/SearchIndex.h"
#include "testkit/SearchRule.h"
#include "testkit/TableActions.h"
#include "tests/support/TempTable.h"

#include <QRandomGenerator>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using platform::db::Table;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// Written as code points because the three yehs look alike, or nearly so, in many fonts, and an
// editor or input method could swap one for another unnoticed.
const QChar kArabicYeh(0x064A), kAlefMaksura(0x0649), kPersianYeh(0x06CC);
const QChar kArabicKaf(0x0643), kKeheh(0x06A9);
const QChar kZwnj(0x200C), kTatweel(0x0640);

// Runs one search over a temporary file holding the given entries and returns the searched field
// of each entry that passes the filter, as the table reads it back.
QStringList search(const QString& field, const QString& text, const std::vector<Entry>& entries)
{
    // Declared before the table so that it is destroyed after it: the file must outlive the table
    // that has it open.
    TempTable file(entries);
    Table table;
    phonebook::configureTable(table);
    table.open();
    table.setFilter(phonebook::searchFilter(field, text));
    table.setFiltered(true);
    return testing_support::columnValues(table, field);
}

} // namespace

class CollationTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a stored name, the text typed and whether the search should find it. A
    // trailing asterisk asks for names that begin with the text; without it the whole folded value
    // has to be equal.
    void matching_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        // The first two letters of a name; the rows append the yeh variant under test to them.
        const QString ali = QStringLiteral("عل");
        QTest::newRow("arabic yeh ~ persian yeh") << ali + kArabicYeh << ali + kPersianYeh << true;
        QTest::newRow("persian yeh ~ arabic yeh") << ali + kPersianYeh << ali + kArabicYeh << true;
        QTest::newRow("alef maksura ~ persian yeh") << ali + kAlefMaksura << ali + kPersianYeh << true;
        QTest::newRow("arabic kaf ~ keheh") << QString(kArabicKaf) + "امران" << QString(kKeheh) + "امران" << true;
        QTest::newRow("non-joiner ignored") << QStringLiteral("مي") + kZwnj + "خواهم" << QStringLiteral("ميخواهم") << true;
        QTest::newRow("non-joiner typed") << QStringLiteral("ميخواهم") << QStringLiteral("مي") + kZwnj + "خواهم" << true;
        QTest::newRow("tatweel ignored") << QStringLiteral("مـحمد").replace(u'ـ', kTatweel) << QStringLiteral("محمد") << true;
        QTest::newRow("persian digits") << QStringLiteral("Block ۱۲") << QStringLiteral("Block 12") << true;
        QTest::newRow("arabic-indic digits") << QStringLiteral("Block 12") << QStringLiteral("Block ١٢") << true;
        QTest::newRow("latin case stays") << QStringLiteral("Ali") << QStringLiteral("ali") << false;
        // Folding makes the yehs equal, but the stored name goes on after them, so without an
        // asterisk it is no match. The prefix row below stores the same name and finds it.
        QTest::newRow("whole value only") << ali + kArabicYeh + "رضا" << ali + kPersianYeh << false;
        QTest::newRow("trailing space stays") << ali + kArabicYeh + " " << ali + kPersianYeh << false;
        QTest::newRow("prefix with yeh variant") << ali + kArabicYeh + "رضا" << ali + kPersianYeh + "*" << true;
        QTest::newRow("prefix with kaf variant") << QString(kArabicKaf) + "ريم" << QString(kKeheh) + "*" << true;
        // The prefix spans the place of the non-joiner: the stored name has it between the second
        // and third letters, so it must be dropped before the beginnings are compared.
        QTest::newRow("prefix with non-joiner") << QStringLiteral("مي") + kZwnj + "خواهم" << QStringLiteral("ميخ*") << true;
        // The stored digits fold to 09123, which begins with 091.
        QTest::newRow("prefix with digits") << QStringLiteral("۰۹۱۲۳") << QStringLiteral("091*") << true;
        // An asterisk with nothing before it is not an empty prefix, which would match every
        // entry; it stands for itself.
        QTest::newRow("lone asterisk is literal") << QStringLiteral("x") << QStringLiteral("*") << false;
        QTest::newRow("lone asterisk finds asterisk") << QStringLiteral("*") << QStringLiteral("*") << true;
        QTest::newRow("other letters differ") << QStringLiteral("علا") << QStringLiteral("علی") << false;
    }

    void matching()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        // The second entry should never match, so a filter that lets everything through fails the
        // rows that expect a match as well as those that expect none.
        const QStringList found = search(phonebook::kName, typed, {{"1", stored, "f", "a"}, {"2", "other", "f", "a"}});
        // Found entries are shown as they were saved, letter for letter.
        QCOMPARE(found, matches ? QStringList{stored} : QStringList{});
    }

    void sqlExpressionAgreesWithCpp()
    {
        // Every character that folds, some that look close but do not, Latin
        // letters of both cases, spaces and a character outside the BMP.
        const QString alphabet = QStringLiteral("يىیكکك\u200C\u0640۰۱۲۳۴۵۶۷۸۹٠١٢٣٤٥٦٧٨٩0123456789"
                                                "ابپتثجچحخدذرزژسشصضطظعغفقگلمنوهءآأإئؤة\u06C0\u06D5"
                                                "aAbBzZ '*\"%_")
                                 + QString::fromUcs4(U"\U0001F600");
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        // The parameter is numbered, so a single bind fills it however often the expression
        // repeats its operand.
        SQLite::Statement fold(db, "SELECT " + platform::db::foldedSqlExpression(QStringLiteral("?1")));
        // The seed is fixed so that a failing string comes up again on the next run.
        QRandomGenerator random(20261222);
        // Split into whole code points; picking from UTF-16 units could tear the character outside
        // the BMP into lone surrogates.
        const QList<uint> letters = alphabet.toUcs4();
        for (int i = 0; i < 5000; ++i) {
            QList<uint> text;
            // The upper bound is exclusive: lengths run from 0 to 23, so the empty string is tried
            // too.
            const int length = random.bounded(0, 24);
            for (int j = 0; j < length; ++j)
                text.append(letters[random.bounded(letters.size())]);
            const QString s = QString::fromUcs4(text.constData(), text.size());
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            fold.reset();
            fold.bind(1, s.toStdString());
            QVERIFY(fold.executeStep());
            const QString bySql = QString::fromStdString(fold.getColumn(0).getString());
            QCOMPARE(bySql, platform::db::foldForComparison(s));
        }
    }

    // folded_starts(), which reads a prefix's first matches in table order,
    // says what the search's range over the folded expression says, for
    // every text and prefix; for bytes that are not UTF-8 it says it cannot
    // (-1), and the range is asked then.
    void foldedStartsAgreesWithTheRange()
    {
        // Kept small so that short random values and prefixes often do match; with a wide alphabet
        // nearly every pair would differ and the comparison would prove little.
        const QString alphabet = QString::fromUtf8("\u064a\u0649\u06cc\u0643\u06a9\u200c\u0640"
                                                   "\u06f1\u0661\u0031\u0627\u0628aAb ");
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        // Must come before any statement that names the function is prepared on this connection,
        // or preparing it fails.
        QCOMPARE(platform::db::registerFoldedStarts(db.getHandle()), SQLITE_OK);
        QRandomGenerator random(20270102);
        const QList<uint> letters = alphabet.toUcs4();
        // The length stays below the bound: text(8) gives 0 to 7 characters and text(4) gives 0 to
        // 3.
        auto text = [&](int most) {
            QList<uint> t;
            const int length = random.bounded(0, most);
            for (int j = 0; j < length; ++j)
                t.append(letters[random.bounded(letters.size())]);
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(t.constData()), t.size());
        };
        for (int i = 0; i < 3000; ++i) {
            const QString value = text(8);
            QString pattern = text(4);
            if (pattern.isEmpty())
                pattern = QStringLiteral("a");
            platform::db::FilterCondition condition;
            condition.field = QStringLiteral("v");
            condition.text = pattern + u'*';
            condition.prefix = true;
            const auto where = platform::db::conditionSql(condition, QStringLiteral("v"));
            // One row carries both answers for the same value: the function's in column 0 and the
            // range's in column 1.
            SQLite::Statement both(db, "SELECT " + std::string(platform::db::kFoldedStarts) + "(?1, ?2), (" +
                                           [&] {
                                               std::string sql = where.sql;
                                               // the range over ?1 in place of the column
                                               const std::string column = where.column;
                                               // Ends once the column's text is gone from the
                                               // condition, which relies on the replacement not
                                               // containing that text.
                                               for (std::size_t at; (at = sql.find(column)) != std::string::npos;)
                                                   sql.replace(at, column.size(), "?1");
                                               return sql;
                                           }() + ")");
            both.bind(1, value.toStdString());
            both.bind(2, where.prefix);
            // The condition's own parameters carry no numbers, so SQLite counts them on from the
            // highest already used. After ?1 and ?2 they begin at 3; in the query plan test below,
            // where nothing precedes them, they begin at 1.
            for (std::size_t p = 0; p < where.params.size(); ++p)
                both.bind(int(p) + 3, where.params[p]);
            QVERIFY(both.executeStep());
            // Both sides are reduced to matched or not, so 0 and -1 count alike here; the -1
            // answer is checked by itself after the loop.
            QCOMPARE(both.getColumn(0).getInt() == 1, both.getColumn(1).getInt() == 1);
        }
        // The cast relabels the bytes as text without checking them. The byte ff never occurs in
        // UTF-8, so the answer must be -1 even though the value does begin with the prefix.
        SQLite::Statement invalid(db, "SELECT " + std::string(platform::db::kFoldedStarts) + "(CAST(x'61ff' AS TEXT), 'a')");
        QVERIFY(invalid.executeStep());
        QCOMPARE(invalid.getColumn(0).getInt(), -1);
    }

    void searchUsesTheFoldedIndex_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("name exact") << "name" << "علی";
        QTest::newRow("family prefix") << "family" << "کر*";
        QTest::newRow("add prefix of one byte") << "add" << "a*";
    }

    // Asks SQLite for its query plan instead of timing a search: a condition that no longer fits
    // the indexed expression would still find the right entries, only by reading the whole table.
    void searchUsesTheFoldedIndex()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        TempTable file;
        SQLite::Database db(file.path().toStdString(), SQLite::OPEN_READONLY);
        platform::db::FilterCondition condition;
        condition.field = field;
        condition.text = text;
        condition.prefix = testing_support::isPrefixSearch(text);
        const auto where = platform::db::conditionSql(condition, field);
        SQLite::Statement plan(db, "EXPLAIN QUERY PLAN SELECT rowid FROM bank WHERE " + where.sql);
        for (std::size_t i = 0; i < where.params.size(); ++i)
            plan.bind(int(i) + 1, where.params[i]);
        QString detail;
        // Column 3 of the plan's rows is the readable description; they are joined because a plan
        // may have several steps.
        while (plan.executeStep())
            detail += QString::fromStdString(plan.getColumn(3).getString()) + u'\n';
        const QString index = platform::db::searchIndexName(QStringLiteral("bank"), field);
        // SQLite words it differently when the index alone can answer the query, and either
        // wording will do.
        QVERIFY2(detail.contains(QStringLiteral("USING INDEX ") + index) ||
                     detail.contains(QStringLiteral("USING COVERING INDEX ") + index),
                 qPrintable(detail));
    }

    void fileWithoutSearchIndexesStillFolds()
    {
        // Made without the usual table, which the next statement creates by hand with no search
        // index, so folding has to work by reading the rows.
        TempTable file({}, false);
        file.exec(QStringLiteral("CREATE TABLE bank (num TEXT, name TEXT, family TEXT, \"add\" TEXT)"));
        file.insert({{"1", QStringLiteral("علي"), QStringLiteral("كريمي"), "x"}, {"2", "Ali", "K", "y"}});
        Table table;
        phonebook::configureTable(table);
        table.open();
        // Typed with keheh and Persian yehs while the stored family has the Arabic kaf and yehs,
        // so both letters must fold for the entry to be found.
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("کریمی")));
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), 1);
        // The name comes back with its Arabic yeh: folding serves the comparison and leaves the
        // stored text alone.
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("علي"));
    }
};

// Runs without a window system. The moc output is included below because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_GUILESS_MAIN(CollationTest)
#include "tst_collation.moc"
