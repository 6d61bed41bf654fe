// The printable directory: Persian alphabetical order, a heading per letter,
// and a PDF that the poppler tools read as an A4 document with its fonts
// embedded and its pages numbered, made by the tool where there is no display.

#include "ContactTesting.h"

#include "data/operations/Directory.h"
#include "platform/db/Collation.h"

#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace contact_testing;
using namespace phonebook::contacts;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// Runs a program found on PATH, with this process's environment, and returns its standard output
// as text. It shares its name with contact_testing::runTool; the first argument tells them apart,
// a program name here and an argument list there.
QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr, QString* err = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(120000);
    // The exit code of a process that crashed means nothing, so a crash is reported as -2, which
    // no check for 0 can take for success.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdftotext marks each right-to-left line with embedding characters; they
// are no part of the text.
QString withoutDirectionMarks(QString text)
{
    // Drops U+200E, U+200F and the range U+202A to U+202E. A mark left inside or beside a word
    // would make count() and contains() miss it. The zero width non-joiner U+200C is not in the
    // set, because it belongs to Persian spelling.
    text.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]")));
    return text;
}

} // namespace

// The order and heading tests call the directory functions directly. The two PDF tests run the
// tool named by PHONEBOOK_DB_TOOL, which must be set, and need pdftotext, pdfinfo and pdffonts on
// PATH.
class ContactDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void persianOrder_data()
    {
        QTest::addColumn<QStringList>("families"); // in the order the directory must list them
        QTest::newRow("پ after ب") << QStringList{"بهرامی", "پاکزاد"};
        QTest::newRow("چ after ج") << QStringList{"جعفری", "چراغی"};
        QTest::newRow("ژ after ز") << QStringList{"زمانی", "ژاله"};
        QTest::newRow("گ after ک") << QStringList{"کاظمی", "گودرزی"};
        // Both families begin with Yeh, one in the Arabic and one in the Persian form. Only when
        // the two count as one letter does the second letter decide, ز before و.
        QTest::newRow("Arabic Yeh as Persian Yeh") << QStringList{"يزدي", "یوسفی"};
        QTest::newRow("Arabic Kaf as Keheh") << QStringList{"كرماني", "کوشا"};
        QTest::newRow("alef with madda first") << QStringList{"آزادی", "احمدی", "بابایی"};
        // One family for each of the 32 Persian letters. و comes before ه here, the reverse of
        // Arabic order.
        QTest::newRow("the alphabet") << QStringList{"ابراهیمی", "باقری", "پورمحمدی", "تهرانی", "ثابتی", "جلالی",
                                                     "چمران", "حسینی", "خلیلی", "دلاوری", "ذاکری", "رحیمی", "زارعی",
                                                     "ژیان", "سلیمانی", "شریفی", "صادقی", "ضیایی", "طاهری", "ظریف",
                                                     "عباسی", "غفاری", "فرهادی", "قاسمی", "کریمی", "گلستانی",
                                                     "لطفی", "محمدی", "نوری", "وحیدی", "هاشمی", "یزدانی"};
        // By code point the capital K would come before the small a; the expected order ignores
        // case.
        QTest::newRow("Persian before Latin, Latin by case-blind order")
            << QStringList{"رضایی", "ahmadi", "Karimi", "smith"};
    }

    void persianOrder()
    {
        QFETCH(QStringList, families);
        QStringList shuffled = families;
        // Puts the input in another order than the expected one without random numbers, so a
        // failure repeats. Three families A, B, C become C, B, A, and moving the first to index 1
        // gives B, C, A.
        std::reverse(shuffled.begin(), shuffled.end());
        shuffled.move(0, shuffled.size() / 2);
        // Every name is empty, so the family alone decides the order. The two lists run in
        // parallel and must have the same length.
        QStringList names;
        for (int i = 0; i < shuffled.size(); ++i)
            names.append(QString());
        QStringList sorted;
        // directoryOrder returns positions in the lists it was given, not the sorted strings, so
        // each one is looked up in the shuffled list.
        for (int i : directoryOrder(shuffled, names))
            sorted.append(shuffled[i]);
        QCOMPARE(sorted, families);
    }

    void sameFamilyByName()
    {
        // Row 2 has the first family, احمدی. The other three are one family, although row 3 is
        // spelled with Arabic Yeh, so their names decide: بهرام (1), پرویز (3), مریم (0).
        const QStringList families{"رضایی", "رضایی", "احمدی", "رضايي"};
        const QStringList names{"مریم", "بهرام", "علی", "پرویز"};
        QCOMPARE(directoryOrder(families, names), (QList<int>{2, 1, 3, 0}));
    }

    void headings_data()
    {
        // A heading is the folded first letter: alef with madda goes under plain alef, Arabic Kaf
        // under Persian Keheh, and a small Latin letter under its capital. An empty family gets a
        // dash, so its entries still have a heading.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("heading");
        QTest::newRow("Persian") << "پاکزاد" << "پ";
        QTest::newRow("alef with madda") << "آزادی" << "ا";
        QTest::newRow("Arabic Kaf") << "كرماني" << "ک";
        QTest::newRow("Latin") << "smith" << "S";
        QTest::newRow("none") << "" << "–";
    }

    void headings()
    {
        QFETCH(QString, family);
        QFETCH(QString, heading);
        QCOMPARE(directoryHeading(family), heading);
    }

    // The text layer holds the letters as typed: every family name, name and
    // number is found by pdftotext exactly as the table holds it, as often
    // as the table has it (Persian ی and Arabic ي apart, Persian digits as
    // Persian digits), and no Arabic presentation form is anywhere in it.
    void textIsAsTyped()
    {
        // رضایی stands here three times with Persian Yeh and رضايي twice with Arabic Yeh. They
        // sort as one family but must be counted apart in the text, which shows that folding for
        // the order does not change what is printed.
        const std::vector<Entry> entries{
            {"09121234567", "مریم", "رضایی", "تهران، خیابان آزادی"},
            {"02188776655", "بهرام", "رضایی", "قم"},
            {"۰۹۱۲۳۴۵۶۷۸۹", "پرویز", "رضایی", "شیراز"},
            {"09351112233", "علي", "رضايي", "اصفهان، میدان نقش جهان"},
            {"00982112345678", "كاظم", "رضايي", "12 Baker Street, London."},
            {"09123333333", "ژیان", "گودرزی", "کرمان"},
            {"09124444444", "Anna", "Smith", "Berlin"},
            {"09125555555", "زهرا", "چراغی", "تبریز، خیابان امام، ساختمانی با نامی بسیار طولانی که در ستون آدرس به چند سطر شکسته می‌شود"},
        };
        TempTable table(entries);
        QProcess tool;
        // The tool is given no folder, so it takes the bank.db in its working directory, and the
        // relative output name lands there too.
        tool.setWorkingDirectory(table.dir());
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), {"export", "directory.pdf"});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        const QString text = withoutDirectionMarks(runTool("pdftotext", {table.dir() + "/directory.pdf", "-"}));
        QVERIFY(!text.isEmpty());

        // Counts how often each number, name and family occurs in the table. The text is searched
        // for substrings, so a new entry's fields must not also occur inside an address, a title
        // or another field. Addresses are left out of the count, as a long one is broken over
        // lines.
        QMap<QString, int> expected;
        for (const Entry& e : entries)
            for (const QString& field : {e.num, e.name, e.family})
                ++expected[field];
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(text.count(it.key()) == it.value(),
                     qPrintable(QString("%1 found %2 times, in the table %3 times").arg(it.key()).arg(text.count(it.key())).arg(it.value())));
        for (const QString& words : {QString("دفترچه تلفن"), QString("نام خانوادگي"), QString("شماره تلفن"), QString("میدان نقش جهان")})
            QVERIFY2(text.contains(words), qPrintable(words));
        for (const QChar c : text) {
            // These are the two blocks of Arabic presentation forms, shaped letters that look
            // right on the page but do not match typed text in a search.
            const bool presentationForm = (c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF);
            QVERIFY2(!presentationForm, qPrintable(QString("U+%1 in the text").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
            QVERIFY2(!(c.unicode() >= 0x0660 && c.unicode() <= 0x0669), "Arabic-Indic digits, where Persian ones were drawn");
        }
        QVERIFY2(text.contains(QString("۱")), "the page number in Persian digits");
    }

    // Ten thousand entries through the tool, with no display: an A4 PDF of
    // many pages, every font embedded, the last page numbered as the last.
    void tenThousandEntries()
    {
        const QStringList families{"رضایی", "احمدی", "کریمی", "پاکزاد", "چراغی", "ژاله", "گودرزی", "Smith", "محمدی"};
        const QStringList names{"علی", "مریم", "سارا", "رضا", "Anna", "زهرا"};
        std::vector<Entry> entries;
        // Numbers are distinct. Families and names repeat with periods 9 and 6, so only 18 pairs
        // occur and each is shared by hundreds of entries. Every seventh entry has a long address,
        // to give rows of uneven content.
        for (int i = 0; i < 10000; ++i)
            entries.push_back({QString::number(9120000000LL + i), names[i % names.size()], families[i % families.size()],
                               i % 7 == 0 ? QString("خیابان آزادی، کوچه گلستان، پلاک %1، تهران").arg(i) : QString("قم")});
        TempTable table(entries);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both are removed so that a display or platform plugin set for the test run cannot help
        // the tool; it has to manage by itself.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(table.dir());
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), {"export", "directory.pdf"});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), "exported 10000 entries from " + table.path() + " to directory.pdf\n");

        const QString pdf = table.dir() + "/directory.pdf";
        int code = 0;
        const QString info = runTool("pdfinfo", {pdf}, &code);
        QCOMPARE(code, 0);
        // A4 is 210 by 297 mm, about 595.28 by 841.89 points; the pattern takes a height shown as
        // 841 or 842.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+595.* x 84[12].*\\(A4\\)")), qPrintable(info));
        // Without a match captured(1) is empty and toInt() gives 0, which the next check refuses.
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages > 100, qPrintable(info));

        // The first two lines pdffonts prints are the column titles and a rule of dashes; the
        // fonts follow.
        const QStringList fonts = runTool("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY(!fonts.isEmpty());
        for (const QString& font : fonts)
            QVERIFY2(font.contains(QRegularExpression("\\byes\\b.*\\byes\\b")) && !font.contains(" no  no "), qPrintable(font));

        // The first and last page asked for are the same, so only the final page is read. Its
        // number must equal the page count from pdfinfo.
        const QString last = runTool("pdftotext", {"-f", QString::number(pages), "-l", QString::number(pages), pdf, "-"});
        // The page number in Persian digits, read back as those digits.
        const QString persianPages = QLocale(QLocale::Persian, QLocale::Iran).toString(pages);
        QVERIFY2(withoutDirectionMarks(last).contains(persianPages), qPrintable(last.right(200)));
        // Entry 1 has families[1], احمدی, and names[1], مریم. That family sorts first, and its
        // only other name is Anna, which follows as Latin, so this number belongs on page one.
        const QString first = runTool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
        QVERIFY2(first.contains("09120000001") || first.contains("9120000001"), qPrintable(first.left(400)));
    }
};

QTEST_MAIN(ContactDirectoryTest)
#include "tst_contact_directory.moc"
