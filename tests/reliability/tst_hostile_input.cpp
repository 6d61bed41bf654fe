// Texts that try to be more than text: a megabyte long, every kind of Unicode,
// and search texts full of what SQL, LIKE, GLOB, regular expressions and the
// filter syntax give meaning to. Saved through the table they read back
// exactly as typed; searched for, they find exactly what searchFinds (the
// search rule written out as an oracle) lets through: the fields equal to the
// text, or starting with the text before a final asterisk, both sides folded
// with foldForComparison. No text is ever read as SQL, a pattern or a filter.

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "testkit/SearchRule.h"
#include "testkit/TableActions.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QTest>

#include <memory>

using platform::db::Table;
using namespace testing_support;

namespace {

QString nul() { return QString(QChar(0)); }

// Everything the shared fixture holds, one entry per text, the text in all
// three searched fields. Texts near one another on purpose: what a wildcard,
// an escape, a case rule or a normalisation would wrongly let through.
const QStringList& pool()
{
    static const QStringList texts{
        // Persian and Arabic, with and without the look-alikes folding joins
        QStringLiteral("می\u200Cخواهم"), QStringLiteral("میخواهم"), QStringLiteral("مي\u200Cخواهم"),
        QStringLiteral("علي"), QStringLiteral("علی"), QStringLiteral("كتاب"), QStringLiteral("کتاب"),
        QStringLiteral("۰۹۱۲"), QStringLiteral("٠٩١٢"), QStringLiteral("0912"), QStringLiteral("مُحَمَّد"),
        QStringLiteral("محمد"), QStringLiteral("مـحـمـد"),
        // emoji: single, joined families, flags, skin tones
        QStringLiteral("😀"), QStringLiteral("😀😀"), QStringLiteral("👨\u200D👩\u200D👧\u200D👦"), QStringLiteral("👨"),
        QStringLiteral("🇮🇷"), QStringLiteral("🇮"), QStringLiteral("👍🏽"), QStringLiteral("👍"),
        // combining marks against precomposed letters
        QStringLiteral("e\u0301"), QStringLiteral("\u00E9"), QStringLiteral("e"), QStringLiteral("a\u0308\u0301"),
        QStringLiteral("\u00E4\u0301"),
        // invisible and direction characters, other planes and scripts
        QStringLiteral("\u200Fabc"), QStringLiteral("\uFEFFabc"), QStringLiteral("a\u200Db"), QStringLiteral("ab"),
        QStringLiteral("𠀀𠀁"), QStringLiteral("𝔸"), QStringLiteral("שלום"), QStringLiteral("नमस्ते"),
        QStringLiteral("Ελλάδα"), QStringLiteral("İstanbul"), QStringLiteral("istanbul"), QStringLiteral("ß"),
        QStringLiteral("ẞ"), QStringLiteral("ss"),
        // case and spaces
        QStringLiteral("Ali"), QStringLiteral("ali"), QStringLiteral("ALI"), QStringLiteral(" Ali"),
        QStringLiteral("Ali "), QStringLiteral("tab\there"), QStringLiteral("line\nbreak"),
        QStringLiteral("\u00A0nbsp"), QStringLiteral("a") + nul() + QStringLiteral("b"), QString(),
        // quotes and would-be SQL
        QStringLiteral("O'Brien"), QStringLiteral("OBrien"), QStringLiteral("O''Brien"), QStringLiteral("'"),
        QStringLiteral("''"), QStringLiteral("'''"), QStringLiteral("' OR '1'='1"), QStringLiteral("x' OR name='y"),
        QStringLiteral("name='x'"), QStringLiteral("family=''"), QStringLiteral("\""), QStringLiteral("\"\""),
        QStringLiteral(";"), QStringLiteral("--"), QStringLiteral("/*"), QStringLiteral("'); DROP TABLE bank; --"),
        // escapes
        QStringLiteral("\\"), QStringLiteral("\\\\"), QStringLiteral("a\\b"), QStringLiteral("a\\'b"),
        QStringLiteral("\\*"), QStringLiteral("\\%"), QStringLiteral("\\_"),
        // LIKE
        QStringLiteral("%"), QStringLiteral("%%"), QStringLiteral("100%"), QStringLiteral("100"),
        QStringLiteral("1000"), QStringLiteral("a%c"), QStringLiteral("abc"), QStringLiteral("ac"),
        QStringLiteral("abbc"), QStringLiteral("_"), QStringLiteral("__"), QStringLiteral("a_c"),
        QStringLiteral("aXc"), QStringLiteral("x"),
        // GLOB and regular expressions
        QStringLiteral("["), QStringLiteral("]"), QStringLiteral("[ab]"), QStringLiteral("a"), QStringLiteral("b"),
        QStringLiteral("[a-z]"), QStringLiteral("m"), QStringLiteral("[^x]"), QStringLiteral("[!ab]"),
        QStringLiteral("?"), QStringLiteral("??"), QStringLiteral("a?c"), QStringLiteral(".*"),
        QStringLiteral("^a$"), QStringLiteral("a+"), QStringLiteral("aa"),
        // asterisks anywhere
        QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("***"), QStringLiteral("*a"),
        QStringLiteral("a*"), QStringLiteral("a*c"), QStringLiteral("a**c"), QStringLiteral("a*b*"),
        QStringLiteral("a*b"), QStringLiteral("*%_?[]'\\"),
    };
    return texts;
}

// `unit` repeated to at least a megabyte of UTF-8.
QString megabyteOf(const QString& unit)
{
    constexpr qsizetype kMegabyte = qsizetype(1) << 20;
    const qsizetype bytes = unit.toUtf8().size();
    return unit.repeated((kMegabyte + bytes - 1) / bytes);
}

} // namespace

class HostileInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTable> file_;
    std::unique_ptr<Table> table_;

private slots:
    void initTestCase()
    {
        file_ = std::make_unique<TempTable>();
        table_ = std::make_unique<Table>();
        phonebook::configureTable(*table_);
        for (int i = 0; i < pool().size(); ++i)
            saveEntry(*table_, {QString::number(i), pool()[i], pool()[i], pool()[i]});
    }

    void cleanupTestCase()
    {
        table_.reset();
        file_.reset();
    }

    void everyTextReadsBackExactly()
    {
        const FileContents stored = readTableFile(file_->path());
        QCOMPARE(stored.entries.size(), std::size_t(pool().size()));
        table_->setFiltered(false);
        QCOMPARE(table_->recordCount(), pool().size());
        for (int i = 0; i < pool().size(); ++i) {
            const QString& text = pool()[i];
            const Entry& e = stored.entries[std::size_t(i)];
            QVERIFY2(e == (Entry{QString::number(i), text, text, text}),
                     qPrintable(QStringLiteral("entry %1 reads back as [%2|%3|%4|%5], saved as %6")
                                    .arg(i)
                                    .arg(e.num, e.name, e.family, e.add, text)));
            for (const QString& field : {phonebook::kName, phonebook::kFamily, phonebook::kAdd})
                QCOMPARE(table_->value(i, table_->fieldIndex(field)), text);
        }
    }

    void everySearchFindsExactlyWhatTheRuleSays_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("field");
        for (const QString& text : pool()) {
            for (const QString& search : {text, text + u'*'}) {
                for (const QString& field : {phonebook::kName, phonebook::kFamily, phonebook::kAdd}) {
                    const QString name = QStringLiteral("%1 %2").arg(field, phonebook::searchFilter(field, search));
                    QTest::newRow(name.toUtf8().constData()) << search << field;
                }
            }
        }
    }

    void everySearchFindsExactlyWhatTheRuleSays()
    {
        QFETCH(QString, search);
        QFETCH(QString, field);
        QStringList expected;
        for (int i = 0; i < pool().size(); ++i)
            if (searchFinds(pool()[i], search))
                expected << QString::number(i);
        table_->setFilter(phonebook::searchFilter(field, search));
        table_->setFiltered(true);
        QCOMPARE(columnValues(*table_, phonebook::kNum), expected);
    }

    void megabyteTextsAreStoredAndFound_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("ASCII") << QStringLiteral("0123456789 abcdefghijklmnopqrstuvwxyz'%_*\\");
        QTest::newRow("Persian") << QStringLiteral("خیابان\u200Cهای تهران، كوچه ۱۲ ");
        QTest::newRow("emoji") << QStringLiteral("😀👨\u200D👩\u200D👧🇮🇷");
        QTest::newRow("combining marks") << QStringLiteral("e\u0301a\u0308\u0301مُحَمَّد");
    }

    // At least a megabyte of UTF-8 in every field of one entry.
    void megabyteTextsAreStoredAndFound()
    {
        QFETCH(QString, unit);
        const QString text = megabyteOf(unit);
        const QString nearMiss = text + u'x';
        const QString prefix = text.left(text.size() / 2 / unit.size() * unit.size()) + u'*';

        TempTable file;
        Table table;
        phonebook::configureTable(table);
        saveEntry(table, {text, text, text, text});
        saveEntry(table, {QStringLiteral("2"), nearMiss, nearMiss, nearMiss});
        QVERIFY(readTableFile(file.path()).entries.front() == (Entry{text, text, text, text}));
        for (const QString& field : {phonebook::kName, phonebook::kFamily, phonebook::kAdd}) {
            table.setFilter(phonebook::searchFilter(field, text));
            table.setFiltered(true);
            QCOMPARE(table.recordCount(), 1);
            QVERIFY(table.fieldValue(field) == text);
            QVERIFY(table.fieldValue(phonebook::kNum) == text);
            table.setFilter(phonebook::searchFilter(field, prefix));
            QCOMPARE(table.recordCount(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(HostileInputTest)
#include "tst_hostile_input.moc"
