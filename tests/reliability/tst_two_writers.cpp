// Two copies of the program's table layer, in two processes, saving into one
// file at the same time: every entry of both lands, exactly once and whole.

#include "tests/reliability/WrittenEntries.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

using namespace reliability;
using testing_support::FileContents;
using testing_support::readTableFile;

class TwoWritersTest : public QObject {
    Q_OBJECT

private slots:
    void everyEntryOfBothLands()
    {
        constexpr int kEach = 500;
        testing_support::TempTable file;
        const QStringList tags{QStringLiteral("a"), QStringLiteral("b")};
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const QString& tag : tags) {
            auto writer = std::make_unique<QProcess>();
            writer->setWorkingDirectory(file.dir());
            writer->start(helperProgram(), {QStringLiteral("write"), tag, QString::number(kEach), QStringLiteral("wait")});
            QVERIFY2(writer->waitForStarted(), qPrintable(writer->errorString()));
            writers.push_back(std::move(writer));
        }
        for (auto& writer : writers) { // both are up: let them go together
            writer->write("\n");
            QVERIFY(writer->waitForBytesWritten());
        }
        // A save may be refused when the other writer kept the file locked
        // past the busy timeout (a loaded machine does that): the writer then
        // saves it again, as the user told to try again would, and says how
        // often on stderr. Refused and saved again, it must still land once.
        QSet<QString> reported;
        for (auto& writer : writers) {
            QVERIFY(writer->waitForFinished(240000));
            const QString errors = QString::fromLocal8Bit(writer->readAllStandardError()).trimmed();
            QVERIFY2(writer->exitStatus() == QProcess::NormalExit && writer->exitCode() == 0, qPrintable(errors));
            qInfo("writer: %s", qPrintable(errors));
            const QStringList lines = QString::fromUtf8(writer->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), kEach);
            for (const QString& num : lines)
                reported.insert(num);
        }

        const FileContents contents = readTableFile(file.path());
        QCOMPARE(contents.integrity, QStringLiteral("ok"));
        QCOMPARE(contents.entries.size(), std::size_t(2 * kEach));
        QSet<QString> seen;
        for (const Entry& record : contents.entries) {
            QString tag;
            int index = -1;
            QVERIFY2(parseWrittenNumber(record.num, &tag, &index), qPrintable(record.num));
            QVERIFY2(record == writtenEntry(tag, index), qPrintable(record.num));
            QVERIFY2(!seen.contains(record.num), qPrintable(record.num));
            seen.insert(record.num);
        }
        QCOMPARE(seen, reported);

        // The two must have written at the same time, or nothing here was
        // tried: the file then switches from one writer's entries to the
        // other's once at most. Each lets go of the file for a millisecond
        // after every post, so two writers that run together take turns many
        // times.
        int switches = 0;
        for (std::size_t i = 1; i < contents.entries.size(); ++i)
            switches += contents.entries[i].family != contents.entries[i - 1].family;
        qInfo("%d entries from 2 writers, all landed; the writers took turns %d times", 2 * kEach, switches);
        QVERIFY2(switches >= 2, qPrintable(QStringLiteral("the writers did not overlap: the file switches "
                                                          "from one to the other %1 times").arg(switches)));
    }
};

QTEST_GUILESS_MAIN(TwoWritersTest)
#include "tst_two_writers.moc"
