// The spreadsheet export read back as a spreadsheet reads it (openpyxl):
// every entry a row under the list window's titles, every cell text (leading
// zeros kept), the sheet right to left, the columns wide enough, the titles
// kept in view; more entries than a sheet holds go on to further sheets.

#include "ContactTesting.h"

#include "data/formats/SpreadsheetWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace contact_testing;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// Every sheet of the workbook: its title, direction, frozen cell, column
// widths and rows, each cell as [value, type] ("s" for text, "n" for a number).
const char* const kReader = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    rows = [[[c.value, c.data_type] for c in row] for row in ws.iter_rows()]
    widths = [ws.column_dimensions[l].width for l in "ABCD"]
    sheets.append({"title": ws.title, "rtl": bool(ws.sheet_view.rightToLeft),
                   "frozen": ws.freeze_panes, "widths": widths, "rows": rows})
print(json.dumps(sheets, ensure_ascii=False))
)";

QString python()
{
    // Debian's own, where openpyxl is installed, before any other on PATH.
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

QJsonArray readWorkbook(const QString& path)
{
    QProcess reader;
    reader.start(python(), {"-c", kReader, path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        qWarning("%s", reader.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
}

const QStringList kTitles{"شماره تلفن", "نام", "نام خانوادگي", "آدرس"};

// A row as the reader gives it: the four values, each checked to be text.
QStringList textRow(const QJsonArray& cells, QString* notText)
{
    QStringList values;
    for (int c = 0; c < 4; ++c) {
        const QJsonArray cell = cells.at(c).toArray();
        const bool empty = cell.at(0).isNull();
        if (!empty && cell.at(1).toString() != u"s")
            *notText += QStringLiteral(" column %1 is of type %2;").arg(c).arg(cell.at(1).toString());
        values.append(empty ? QString() : cell.at(0).toString());
    }
    return values;
}

} // namespace

class ContactSpreadsheetTest : public QObject {
    Q_OBJECT

private slots:
    void workbookAsASpreadsheetReadsIt()
    {
        const std::vector<Entry> entries{
            {"09121234567", "علي", "رضايي", "تهران، خيابان آزادي"},
            {"00982112345678", "مریم", "کریمی", ""},
            {"+98 21 1234 5678", "Anna", "Smith", "12 Baker Street, London."},
            {"0021", "", "", "ردیف اول\nردیف دوم"},
            {"1e5", "كاظم", "0123", "=1+1"},
        };
        TempTable table(entries);
        const ToolRun run = runTool({"export", "contacts.xlsx"}, table.dir());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, "exported 5 entries from " + table.path().toUtf8() + " to contacts.xlsx\n");

        const QJsonArray sheets = readWorkbook(table.dir() + "/contacts.xlsx");
        QCOMPARE(sheets.size(), 1);
        const QJsonObject sheet = sheets.at(0).toObject();
        QCOMPARE(sheet["title"].toString(), QString("دفترچه تلفن"));
        QVERIFY(sheet["rtl"].toBool());
        QCOMPARE(sheet["frozen"].toString(), QString("A2")); // the titles stay in view
        const QJsonArray widths = sheet["widths"].toArray();
        for (int c = 0; c < 4; ++c)
            QVERIFY2(widths.at(c).toDouble() >= 12, qPrintable(QString::number(widths.at(c).toDouble())));
        QVERIFY(widths.at(3).toDouble() > 2 * widths.at(0).toDouble()); // the address widest, as in the list window

        const QJsonArray rows = sheet["rows"].toArray();
        QCOMPARE(rows.size(), int(entries.size()) + 1);
        QString notText;
        QCOMPARE(textRow(rows.at(0).toArray(), &notText), kTitles);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            QCOMPARE(textRow(rows.at(int(i) + 1).toArray(), &notText), (QStringList{e.num, e.name, e.family, e.add}));
        }
        QVERIFY2(notText.isEmpty(), qPrintable(notText));
    }

    // Past a sheet's rows the entries go on to a sheet of their own, under
    // the titles again; none is lost.
    void moreThanASheetHolds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("many.xlsx");
        {
            phonebook::contacts::SpreadsheetWriter workbook(path, 3);
            for (int i = 0; i < 7; ++i)
                workbook.addRow(QByteArray("0") + QByteArray::number(i), "n", "f", "a");
            workbook.finish();
        }
        const QJsonArray sheets = readWorkbook(path);
        QCOMPARE(sheets.size(), 3);
        QStringList numbers;
        for (int s = 0; s < 3; ++s) {
            const QJsonObject sheet = sheets.at(s).toObject();
            QCOMPARE(sheet["title"].toString(), s == 0 ? QString("دفترچه تلفن") : QString("دفترچه تلفن %1").arg(s + 1));
            const QJsonArray rows = sheet["rows"].toArray();
            QString notText;
            QCOMPARE(textRow(rows.at(0).toArray(), &notText), kTitles);
            for (int r = 1; r < rows.size(); ++r)
                numbers.append(textRow(rows.at(r).toArray(), &notText).at(0));
            QVERIFY2(notText.isEmpty(), qPrintable(notText));
        }
        QCOMPARE(numbers, (QStringList{"00", "01", "02", "03", "04", "05", "06"}));
    }

    // What a workbook cannot be, refused with one line and no file left.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("to standard output") << QStringList{"export", "--format", "xlsx", "-"} << 2 << "FILE cannot be -";
        QTest::newRow("imported") << QStringList{"import", "contacts.xlsx"} << 2 << "can only be exported";
        QTest::newRow("a cell too long") << QStringList{"export", "long.xlsx"} << 1
                                         << "entry 2: its آدرس is longer than a spreadsheet cell holds";
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TempTable table({{"1", "a", "b", "c"}, {"2", "a", "b", QString(40000, u'x')}});
        const QByteArray before = fileState(table.path());
        const ToolRun run = runTool(args, table.dir());
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (exitCode == 1)
            QCOMPARE(run.err.count(u'\n'), 1); // one line (a usage error adds the usage)
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(fileState(table.path()), before);
        QCOMPARE(QDir(table.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"bank.db"});
    }
};

QTEST_GUILESS_MAIN(ContactSpreadsheetTest)
#include "tst_contact_spreadsheet.moc"
