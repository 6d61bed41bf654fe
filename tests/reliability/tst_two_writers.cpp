// Two copies of the program's table layer, in two processes, saving into one
// file at the same time: every entry of both lands, exactly once and whole.

#include "tests/reliability/WrittenEntries.h"
#include "tests/support/TempTable.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

using namespace reliability;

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
        QSet<QString> reported;
        for (auto& writer : writers) {
            QVERIFY(writer->waitForFinished(240000));
            QVERIFY2(writer->exitStatus() == QProcess::NormalExit && writer->exitCode() == 0,
                     qPrintable(QString::fromLocal8Bit(writer->readAllStandardError())));
            const QStringList lines = QString::fromUtf8(writer->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), kEach);
            for (const QString& num : lines)
                reported.insert(num);
        }

        const FileContents contents = readFile(file.path());
        QCOMPARE(contents.integrity, QStringLiteral("ok"));
        QCOMPARE(contents.records.size(), std::size_t(2 * kEach));
        QSet<QString> seen;
        for (const Written& record : contents.records) {
            QString tag;
            int index = -1;
            QVERIFY2(parseWrittenNumber(record.num, &tag, &index), qPrintable(record.num));
            QVERIFY2(record == writtenEntry(tag, index), qPrintable(record.num));
            QVERIFY2(!seen.contains(record.num), qPrintable(record.num));
            seen.insert(record.num);
        }
        QCOMPARE(seen, reported);

        // How far the two overlapped shows in how often the file switches
        // from one writer's entries to the other's.
        int switches = 0;
        for (std::size_t i = 1; i < contents.records.size(); ++i)
            switches += contents.records[i].family != contents.records[i - 1].family;
        qInfo("%d entries from 2 writers, all landed; the writers took turns %d times", 2 * kEach, switches);
    }
};

QTEST_GUILESS_MAIN(TwoWritersTest)
#include "tst_two_writers.moc"
