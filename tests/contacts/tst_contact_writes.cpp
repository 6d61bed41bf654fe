// What export and backup write never harms a file: they refuse the phone book
// itself (under any name, through a link, a second hard name or another name
// of its folder) and the files SQLite keeps beside it, never follow a final
// symbolic link, never replace what is no regular file, and a refused or
// killed run leaves every file in the folder as it was.

#include "ContactTesting.h"

#include "data/operations/OutputFile.h"
#include "tests/support/TableFiles.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace contact_testing;
using phonebook::contacts::OutputFile;
using testing_support::insertFiller;
using testing_support::TempTable;

namespace {

// Every name under `dir` (hidden ones too, links not followed) with what it
// is: a link's target, a file's contents, a folder, anything else by kind.
QStringList folderState(const QString& dir)
{
    QStringList state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString what;
        if (info.isSymLink()) {
            what = QStringLiteral("link to ") + info.symLinkTarget();
        } else if (info.isDir()) {
            what = QStringLiteral("folder");
        } else if (info.isFile()) {
            QFile f(path);
            what = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                                              : QStringLiteral("unreadable");
        } else {
            what = QStringLiteral("other");
        }
        state.append(QDir(dir).relativeFilePath(path) + QStringLiteral(": ") + what);
    }
    state.sort();
    return state;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class ContactWritesTest : public QObject {
    Q_OBJECT

private slots:
    // Each harmful write, refused with one line and exit code 1, and every
    // file in the folder (the table, the link, what it points to) as before.
    void harmfulWritesAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setup"); // what stands in the folder first
        QTest::addColumn<QString>("message");
        const QString itself = QStringLiteral("is the phone book itself");
        const QString beside = QStringLiteral("SQLite keeps beside the phone book");
        const QString link = QStringLiteral("is a symbolic link");
        const QString notFile = QStringLiteral("is not a regular file");
        QTest::newRow("export over the table") << QStringList{"export", "--force", "--format", "csv", "bank.db", "."} << ""
                                               << itself;
        QTest::newRow("export over the table, no --force")
            << QStringList{"export", "--format", "csv", "bank.db"} << "" << itself;
        QTest::newRow("export through a link to the table")
            << QStringList{"export", "--force", "--format", "csv", "link.db"} << "table link" << itself;
        QTest::newRow("export over a second name of the table") << QStringList{"export", "--force", "hard.csv"}
                                                                 << "hard link" << itself;
        QTest::newRow("export through another name of its folder")
            << QStringList{"export", "--force", "--format", "csv", "again/bank.db"} << "folder link" << itself;
        QTest::newRow("export to the journal") << QStringList{"export", "--format", "csv", "bank.db-journal"} << ""
                                               << beside;
        QTest::newRow("export to the log") << QStringList{"export", "--force", "--format", "csv", "bank.db-wal"} << ""
                                           << beside;
        QTest::newRow("export to the log's index, another name of its folder")
            << QStringList{"export", "--format", "csv", "again/bank.db-shm"} << "folder link" << beside;
        QTest::newRow("export to a dangling link") << QStringList{"export", "x.csv"} << "dangling link" << link;
        QTest::newRow("export --force through a link") << QStringList{"export", "--force", "x.csv"} << "file link" << link;
        QTest::newRow("export --force over a named pipe") << QStringList{"export", "--force", "pipe.csv"} << "fifo"
                                                          << notFile;
        QTest::newRow("backup to the journal") << QStringList{"backup", "bank.db-journal", "."} << "" << beside;
        QTest::newRow("backup to the log") << QStringList{"backup", "bank.db-wal"} << "" << beside;
        QTest::newRow("backup --force to the log's index") << QStringList{"backup", "--force", "bank.db-shm"} << ""
                                                           << beside;
        QTest::newRow("backup over a second name of the table") << QStringList{"backup", "--force", "hard.csv"}
                                                                 << "hard link" << itself;
        QTest::newRow("backup through another name of its folder") << QStringList{"backup", "--force", "again/bank.db"}
                                                                    << "folder link" << itself;
        QTest::newRow("backup to a dangling link") << QStringList{"backup", "x.csv"} << "dangling link" << link;
        QTest::newRow("backup --force through a link") << QStringList{"backup", "--force", "x.csv"} << "file link" << link;
        QTest::newRow("backup --force over a named pipe") << QStringList{"backup", "--force", "pipe.csv"} << "fifo"
                                                          << notFile;
    }

    void harmfulWritesAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        TempTable table({{"09121234567", "علی", "رضایی", "تهران"}});
        const QString dir = table.dir();
        if (setup == u"table link")
            QVERIFY(QFile::link(table.path(), dir + "/link.db"));
        else if (setup == u"hard link")
            QCOMPARE(::link(QFile::encodeName(table.path()).constData(), QFile::encodeName(dir + "/hard.csv").constData()), 0);
        else if (setup == u"folder link")
            QVERIFY(QFile::link(dir, dir + "/again"));
        else if (setup == u"dangling link")
            QVERIFY(QFile::link("elsewhere/none.txt", dir + "/x.csv"));
        else if (setup == u"file link") {
            writeFile(dir + "/target.txt", "keep me");
            QVERIFY(QFile::link("target.txt", dir + "/x.csv"));
        } else if (setup == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(dir + "/pipe.csv").constData(), 0600), 0);
        QDir(dir).mkdir("elsewhere");
        const QStringList before = folderState(dir);

        const ToolRun run = runTool(args, dir);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(run.err.count(u'\n'), 1); // one line
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(folderState(dir), before);
    }

    // The file appears whole at commit() or not at all, in both ways of
    // writing it: unnamed (O_TMPFILE) and, where a file system offers no
    // unnamed files, under a temporary name.
    void outputAppearsWholeOrNotAtAll_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("replace");
        QTest::newRow("unnamed, new") << false << false;
        QTest::newRow("unnamed, replacing") << false << true;
        QTest::newRow("named, new") << true << false;
        QTest::newRow("named, replacing") << true << true;
    }

    void outputAppearsWholeOrNotAtAll()
    {
        QFETCH(bool, named);
        QFETCH(bool, replace);
        TempTable table({{"1", "a", "b", "c"}});
        const QString target = table.dir() + "/out.csv";
        if (replace) {
            writeFile(target, "old");
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        }
        const auto temporary = named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed;
        const QStringList before = folderState(table.dir());
        {
            // Abandoned half-way: nothing of it remains, the old file is as it was.
            OutputFile out(target, table.path(), replace, 0666, temporary);
            QCOMPARE(out.named(), named);
            QCOMPARE(out.device().write("half"), qint64(4));
            if (!named)
                QCOMPARE(folderState(table.dir()), before); // no name while it is written
        }
        QCOMPARE(folderState(table.dir()), before);
        {
            OutputFile out(target, table.path(), replace, 0666, temporary);
            QCOMPARE(out.device().write("whole"), qint64(5));
            out.commit();
        }
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("whole"));
        QCOMPARE(QDir(table.dir()).entryList({"*out.csv*"}, QDir::Files | QDir::Hidden), QStringList{"out.csv"});
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A file it replaces keeps its permissions; a new one has the usual.
        QCOMPARE(st.st_mode & 0777, replace ? mode_t(0640) : mode_t(0666 & ~mask));
    }

    // Without --force a file that appears while the output is written is
    // left as it is, and the output refused.
    void fileMadeMeanwhileIsKept_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed") << false;
        QTest::newRow("named") << true;
    }

    void fileMadeMeanwhileIsKept()
    {
        QFETCH(bool, named);
        TempTable table({{"1", "a", "b", "c"}});
        const QString target = table.dir() + "/out.csv";
        OutputFile out(target, table.path(), false, 0666, named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
        out.device().write("mine");
        writeFile(target, "theirs");
        QString error;
        try {
            out.commit();
        } catch (const platform::Error& e) {
            error = e.message();
        }
        QVERIFY2(error.contains("exists already"), qPrintable(error));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("theirs"));
    }

    // What a killed run left under a temporary name is removed by the next
    // run in that folder; one whose writer still holds it is left to it.
    void leftOverPartsAreClearedByTheNextRun()
    {
        TempTable table({{"1", "a", "b", "c"}});
        const QString dir = table.dir();
        writeFile(dir + "/.copy.db.Ab12Cd.phonebook-part", QByteArray(4096, 'x'));
        writeFile(dir + "/.out.csv.Zz99zz.phonebook-part", "left");
        writeFile(dir + "/notes.part", "a user's own file");
        writeFile(dir + "/.copy.db.phonebook-part", "not a name it makes");
        const int held = ::open(QFile::encodeName(dir + "/.busy.csv.Qq11qq.phonebook-part").constData(), O_CREAT | O_RDWR, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);

        const ToolRun run = runTool({"export", "x.csv"}, dir);
        QCOMPARE(run.exitCode, 0);
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{".busy.csv.Qq11qq.phonebook-part", ".copy.db.phonebook-part", "bank.db", "notes.part", "x.csv"}));
        ::close(held);
        QCOMPARE(phonebook::contacts::clearLeftOverParts(dir), 1);
    }

    // A backup killed with SIGKILL while it copies leaves nothing behind: no
    // copy, whole or part, and no file SQLite kept beside one.
    void killedBackupLeavesNothing()
    {
        TempTable table;
        insertFiller(table.path(), 60000, 200, 400);
        const QStringList before = folderState(table.dir());
        const QByteArray tableState = fileState(table.path());
        int killedPartWay = 0;
        for (int round = 0; round < 3; ++round) {
            QProcess backup;
            backup.setWorkingDirectory(table.dir());
            backup.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), {"backup", "copy.db"});
            QVERIFY(backup.waitForStarted());
            // Killed once the copy it writes holds a megabyte: found among its
            // open files, whatever name (or none) the copy has meanwhile.
            const QString fds = QStringLiteral("/proc/%1/fd").arg(backup.processId());
            QElapsedTimer waited;
            waited.start();
            bool partWay = false;
            while (!partWay && backup.state() == QProcess::Running && waited.elapsed() < 20000) {
                for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
                    const QString target = fd.symLinkTarget();
                    struct stat st {};
                    if (target.startsWith(table.dir()) && !target.endsWith("/bank.db")
                        && ::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0 && st.st_size > (1 << 20)) {
                        partWay = true;
                        break;
                    }
                }
            }
            if (partWay) {
                ::kill(pid_t(backup.processId()), SIGKILL);
                ++killedPartWay;
            }
            backup.waitForFinished();
            if (!partWay)
                QFile::remove(table.dir() + "/copy.db"); // done before it was caught: try again
            QCOMPARE(folderState(table.dir()), before);
        }
        QVERIFY2(killedPartWay > 0, "every backup finished before it could be killed part-way");
        QCOMPARE(fileState(table.path()), tableState);
    }
};

QTEST_GUILESS_MAIN(ContactWritesTest)
#include "tst_contact_writes.moc"
