// Contact files as phones, address books and spreadsheets write them, each
// imported into an empty phone book and compared with what it should give:
// the rows (FILE.expected) and the summary line, or, for a file that must be
// refused, the error with its line and a table file left byte for byte.
//
// FILE.expected holds "summary: ..." and one line per entry, its four fields
// separated by tabs (a line break in a field written \n), or "error: ...",
// a text the error message must contain. Before them, "encoding: NAME"
// imports with that encoding given; after them, "strict: error: ..." is the
// error the same file must give with --strict, the table left as it was.

#include "ContactTesting.h"

#include <QDir>
#include <QTest>

#include <cstring>

using namespace contact_testing;
using namespace phonebook::contacts;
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

// An input of any size made as it is read: a head, `fillBytes` of one byte
// over and over, a tail. Nothing of it is held in memory.
class GeneratedInput : public QIODevice {
public:
    GeneratedInput(QByteArray head, char fill, qint64 fillBytes, QByteArray tail)
        : head_(std::move(head)), tail_(std::move(tail)), fill_(fill), fillBytes_(fillBytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 n = 0;
        while (n < max) {
            const qint64 fillEnd = head_.size() + fillBytes_;
            qint64 step;
            if (at_ < head_.size()) {
                step = std::min(max - n, head_.size() - at_);
                std::memcpy(data + n, head_.constData() + at_, size_t(step));
            } else if (at_ < fillEnd) {
                step = std::min(max - n, fillEnd - at_);
                std::memset(data + n, fill_, size_t(step));
            } else if (at_ < fillEnd + tail_.size()) {
                step = std::min(max - n, fillEnd + tail_.size() - at_);
                std::memcpy(data + n, tail_.constData() + (at_ - fillEnd), size_t(step));
            } else {
                break;
            }
            n += step;
            at_ += step;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head_, tail_;
    char fill_;
    qint64 fillBytes_;
    qint64 at_ = 0;
};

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

        ImportOptions options;
        QStringList lines = expected;
        if (lines.first().startsWith(u"encoding: "))
            options.encoding = lines.takeFirst().mid(10);
        QString strictError;
        if (lines.last().startsWith(u"strict: error: "))
            strictError = lines.takeLast().mid(15);

        TempTable table({{"1", "kept", "as it", "was"}});
        const QByteArray before = fileState(table.path());
        const Outcome outcome = importFile(table.path(), file, options);

        if (!strictError.isEmpty()) {
            TempTable strictTable({{"1", "kept", "as it", "was"}});
            const QByteArray strictBefore = fileState(strictTable.path());
            ImportOptions strict = options;
            strict.strict = true;
            const Outcome refused = importFile(strictTable.path(), file, strict);
            QVERIFY2(refused.error.contains(strictError), qPrintable(refused.error + " | " + refused.summary));
            QCOMPARE(fileState(strictTable.path()), strictBefore);
        }

        if (lines.first().startsWith(u"error: ")) {
            const QString error = lines.first().mid(7);
            QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error + " | " + outcome.summary));
            QCOMPARE(fileState(table.path()), before);
            return;
        }
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(outcome.summary, lines.first().mid(QStringLiteral("summary: ").size()));
        std::vector<Entry> rows{{"1", "kept", "as it", "was"}};
        for (const QString& line : lines.mid(1)) {
            const QStringList f = line.split(u'\t');
            QCOMPARE(f.size(), 4);
            rows.push_back({unescapeField(f[0]), unescapeField(f[1]), unescapeField(f[2]), unescapeField(f[3])});
        }
        const std::vector<Entry> actual = table.entries();
        QVERIFY2(actual == rows, qPrintable(QStringLiteral("got: %1\nexpected: %2").arg(testing_support::describe(actual), testing_support::describe(rows))));
    }

    // Inputs far larger than any field are read as they stream by: a huge
    // photo is passed over, a huge field the phone book would keep costs its
    // card or row, named with its line.
    void hugeInput_data()
    {
        constexpr qint64 k100MB = 100LL * 1024 * 1024;
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fill");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("expected"); // the summary, or the error
        QTest::newRow("100 MB photo on one line")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rezaei;Ali;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:") << k100MB
            << QByteArray("\r\nTEL:0912\r\nEND:VCARD\r\n") << int(Format::VCard) << "added 1 entry from 1 card";
        QTest::newRow("2 MB name") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") << 2LL * 1024 * 1024
                                   << QByteArray(";Ali;;;\r\nTEL:0912\r\nEND:VCARD\r\n") << int(Format::VCard)
                                   << "added 0 entries from 0 cards; skipped 1 card that could not be read (line 3: N "
                                      "holds a field of more than 1 MB)";
        QTest::newRow("100 MB line, not a vCard") << QByteArray() << k100MB << QByteArray("\n") << int(Format::VCard)
                                                  << "input: line 1: not a vCard file: a card begins with BEGIN:VCARD";
        QTest::newRow("100 MB CSV field") << QByteArray("num,name,family,add\r\n0912,Ali,") << k100MB
                                          << QByteArray(",Tehran\r\n") << int(Format::Csv)
                                          << "added 0 entries from 0 rows; skipped 1 row that could not be read (line 2: "
                                             "a field of more than 1 MB)";
    }

    void hugeInput()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fill);
        QFETCH(QByteArray, tail);
        QFETCH(int, format);
        QFETCH(QString, expected);
        TempTable table;
        const QByteArray before = fileState(table.path());
        GeneratedInput input(head, 'x', fill, tail);
        ImportOptions options;
        options.inputName = QStringLiteral("input");
        QString got;
        try {
            got = importEntries(table.path(), input, Format(format), options).summary();
        } catch (const platform::Error& e) {
            got = e.message();
            QCOMPARE(fileState(table.path()), before);
        }
        QCOMPARE(got, expected);
    }

    // The same files a second time add nothing, and a dry run writes nothing
    // yet counts what a real import would add.
    void importingTwiceAddsNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("second");
        const QString samples = QStringLiteral(CONTACT_SAMPLES "/");
        QTest::newRow("vCard 2.1") << samples + "android-2.1.vcf"
                                   << "added 0 entries from 4 cards; skipped 5 already in the table, 1 card without "
                                      "a telephone number (line 52); left out the extension of 1 number (line 65)";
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
