// A writer saving entries through the program's own table is killed with
// SIGKILL at random moments, round after round, on one file. After every kill
// the file must pass SQLite's integrity check and hold every entry whose post
// had returned, exactly once and whole; no record may be torn or doubled.

#include "tests/reliability/WrittenEntries.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace reliability;
using testing_support::FileContents;
using testing_support::readTableFile;

namespace {

constexpr int kRounds = 40;
constexpr int kLongestRunMs = 300;

// Complete lines only: a line cut short by the kill was never fully written.
QStringList completeLines(const QByteArray& output)
{
    QStringList lines = QString::fromUtf8(output).split(u'\n');
    lines.removeLast(); // after the last newline: empty, or cut short
    return lines;
}

} // namespace

class CrashSafetyTest : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesNothingPosted()
    {
        const quint32 seed = qEnvironmentVariableIsSet("PHONEBOOK_RELIABILITY_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("PHONEBOOK_RELIABILITY_SEED"))
                                 : QRandomGenerator::system()->generate();
        qInfo("seed %u (set PHONEBOOK_RELIABILITY_SEED to replay)", seed);
        QRandomGenerator random(seed);

        testing_support::TempTable file;
        QSet<QString> reported;    // posts that returned, over all rounds
        int killsAfterAPost = 0;

        for (int round = 0; round < kRounds; ++round) {
            const QString tag = QStringLiteral("r%1").arg(round);
            QProcess writer;
            writer.setWorkingDirectory(file.dir());
            writer.start(helperProgram(), {QStringLiteral("write"), tag});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

            // Early rounds may die while opening; most die inside a post.
            const int runMs = int(random.bounded(kLongestRunMs));
            QByteArray output;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < runMs && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(int(std::max<qint64>(1, runMs - clock.elapsed())));
                output += writer.readAllStandardOutput();
            }
            writer.kill(); // SIGKILL
            writer.waitForFinished();
            output += writer.readAllStandardOutput();
            QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("the writer stopped by itself: %1")
                                    .arg(QString::fromLocal8Bit(writer.readAllStandardError()))));

            const QStringList posted = completeLines(output);
            if (!posted.isEmpty())
                ++killsAfterAPost;
            for (const QString& num : posted)
                reported.insert(num);

            const FileContents contents = readTableFile(file.path());
            QCOMPARE(contents.integrity, QStringLiteral("ok"));
            QSet<QString> seen;
            for (const Entry& record : contents.entries) {
                QString recordTag;
                int index = -1;
                QVERIFY2(parseWrittenNumber(record.num, &recordTag, &index),
                         qPrintable(QStringLiteral("a record no writer wrote: %1").arg(record.num)));
                QVERIFY2(record == writtenEntry(recordTag, index),
                         qPrintable(QStringLiteral("round %1: %2 is not whole").arg(round).arg(record.num)));
                QVERIFY2(!seen.contains(record.num),
                         qPrintable(QStringLiteral("round %1: %2 stored twice").arg(round).arg(record.num)));
                seen.insert(record.num);
            }
            QStringList lost;
            for (const QString& num : reported)
                if (!seen.contains(num))
                    lost << num;
            QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("round %1 lost %2 posted entries: %3")
                                                    .arg(round)
                                                    .arg(lost.size())
                                                    .arg(lost.join(u' '))));
        }

        const FileContents contents = readTableFile(file.path());
        qInfo("%d rounds killed (%d after at least one post), %lld posts returned, %zu records in the file, "
              "0 entries lost",
              kRounds, killsAfterAPost, qlonglong(reported.size()), contents.entries.size());
    }
};

QTEST_GUILESS_MAIN(CrashSafetyTest)
#include "tst_crash_safety.moc"
