// Contact files as phones, address books and spreadsheets write them, each
// imported into an empty phone book and compared with what it should give:
// the rows (FILE.expected) and the summary line, or, for a file that must be
// refused, the error with its line and a table file left byte for byte.
//
// FILE.expected holds "summary: ..." and one line per entry, its four fields
// separated by tabs (a line break in a field written \n), or "error: ...",
// a text the error message must contain.

#include "ContactTesting.h"

#include <QDir>
#include <QTest>

using namespace contact_testing;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

QString unescapeField(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == u'\\' && i + 1 < field.size()) {
            ++i;
            out.append(field[i] == u'n' ? QChar(u'\n') : field[i]);
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QString describe(const std::vector<Entry>& entries)
{
    QStringList lines;
    for (const Entry& e : entries)
        lines.append(QStringList{e.num, e.name, e.family, e.add}.join(u'\t').replace(u'\n', QStringLiteral("\\n")));
    return lines.join(u'\n');
}

} // namespace

class ContactFilesTest : public QObject {
    Q_OBJECT

private slots:
    void sampleFile_data()
    {
        QTest::addColumn<QString>("file");
        const QDir samples(QStringLiteral(CONTACT_SAMPLES));
        const QStringList files = samples.entryList({"*.vcf", "*.csv"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << samples.filePath(file);
    }

    void sampleFile()
    {
        QFETCH(QString, file);
        QFile expectedFile(file + QStringLiteral(".expected"));
        QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(expectedFile.fileName()));
        const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!expected.isEmpty());

        TempTable table({{"1", "kept", "as it", "was"}});
        const QByteArray before = fileState(table.path());
        const Outcome outcome = importFile(table.path(), file);

        if (expected.first().startsWith(u"error: ")) {
            const QString error = expected.first().mid(7);
            QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error + " | " + outcome.summary));
            QCOMPARE(fileState(table.path()), before);
            return;
        }
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(outcome.summary, expected.first().mid(QStringLiteral("summary: ").size()));
        std::vector<Entry> rows{{"1", "kept", "as it", "was"}};
        for (const QString& line : expected.mid(1)) {
            const QStringList f = line.split(u'\t');
            QCOMPARE(f.size(), 4);
            rows.push_back({unescapeField(f[0]), unescapeField(f[1]), unescapeField(f[2]), unescapeField(f[3])});
        }
        const std::vector<Entry> actual = table.entries();
        QVERIFY2(actual == rows, qPrintable(QStringLiteral("got:\n%1\nexpected:\n%2").arg(describe(actual), describe(rows))));
    }

    // The same files a second time add nothing, and a dry run writes nothing
    // yet counts what a real import would add.
    void importingTwiceAddsNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("second");
        const QString samples = QStringLiteral(CONTACT_SAMPLES "/");
        QTest::newRow("vCard 2.1") << samples + "android-2.1.vcf"
                                   << "added 0 entries from 4 cards; skipped 4 already in the table, 1 card without "
                                      "a telephone number (line 52), 1 number that is not a telephone number (line 65)";
        QTest::newRow("CSV") << samples + "phonebook-export.csv"
                             << "added 0 entries from 5 rows; skipped 4 already in the table, 1 row without a "
                                "telephone number (line 7)";
    }

    void importingTwiceAddsNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, second);
        TempTable table;
        const Outcome dry = importFile(table.path(), file, true);
        QVERIFY2(dry.error.isEmpty(), qPrintable(dry.error));
        QVERIFY(table.entries().empty());
        const Outcome first = importFile(table.path(), file);
        QCOMPARE(dry.summary, QString(first.summary).replace("added", "would add").replace("skipped", "would skip"));
        const std::vector<Entry> once = table.entries();
        QVERIFY(!once.empty());
        const Outcome again = importFile(table.path(), file);
        QCOMPARE(again.summary, second);
        QVERIFY(table.entries() == once);
    }
};

QTEST_GUILESS_MAIN(ContactFilesTest)
#include "tst_contact_files.moc"
