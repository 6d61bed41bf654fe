// The table tool under the same faults: phonebook-db runs unchanged, with the
// fault VFS and allocator preloaded into it (faults_preload). Each command is
// run once to count its I/O calls and allocations, then again from a fresh
// folder with each of them failing in turn. Each time the tool either does its
// work (exit 0) or says in one line why not (exit 1, "phonebook-db: ..."),
// and then the folder holds what it held before the command, byte for byte
// once SQLite has recovered it, and the same command run again works.

#include "tests/faults/FaultVfs.h"
#include "tests/faults/WritingPaths.h"
#include "data/PhoneBookFile.h"
#include "platform/db/SearchIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>

using namespace faults;

namespace {

struct Outcome {
    int exitCode = -1;
    QStringList errorLines;
    QString out;
    long calls = 0, allocations = 0;
    bool fired = false;
    std::vector<std::pair<Op, long>> log;
};

Outcome runTool(const QStringList& args, const QString& fault)
{
    Outcome o;
    QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("report"));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("PHONEBOOK_FAULTS_PRELOAD"));
    // Under AddressSanitizer its runtime must come first; the preloaded
    // library brings it along instead.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("PHONEBOOK_FAULT_REPORT"), report);
    if (!fault.isEmpty())
        env.insert(QStringLiteral("PHONEBOOK_FAULT"), fault);
    tool.setProcessEnvironment(env);
    tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit) {
        o.errorLines << QStringLiteral("the tool crashed or hung: %1").arg(QString::fromLocal8Bit(tool.readAllStandardError()));
        return o;
    }
    o.exitCode = tool.exitCode();
    o.out = QString::fromUtf8(tool.readAllStandardOutput());
    o.errorLines = QString::fromUtf8(tool.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        const QList<QByteArray> head = lines.value(0).split(' ');
        o.calls = head.value(0).toLong();
        o.allocations = head.value(1).toLong();
        o.fired = head.value(2) == "1";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(' ');
            if (f.size() == 2)
                o.log.push_back({Op(f[0].toInt()), f[1].toLong()});
        }
    }
    return o;
}

QMap<QString, QByteArray> folderBytes(const QString& dir)
{
    QMap<QString, QByteArray> bytes;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            bytes.insert(name, f.readAll());
    }
    return bytes;
}

// What a file holds, as SQLite reads it: its integrity, schema and entries.
QString contentsOf(const QString& path)
{
    const FileState state = readTable(path);
    QStringList schema;
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement select(db, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema ORDER BY name");
        while (select.executeStep())
            schema << QString::fromStdString(select.getColumn(0).getString());
    } catch (const std::exception& e) {
        schema << QString::fromLocal8Bit(e.what());
    }
    return QStringLiteral("%1; %2; %3%4").arg(state.integrity, schema.join(u','), describe(state.entries), state.error);
}

QString bankOf(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("bank.db"));
}

// What a file holds, or that it is not there.
QString fileOf(const QString& path)
{
    if (!QFile::exists(path))
        return QStringLiteral("no %1").arg(QFileInfo(path).fileName());
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("unreadable");
}

// A command of the tool: what it starts from, its arguments, and what it
// leaves (the table, and the file it writes), as the run that counts its calls
// leaves it when it works. `dir` holds bank.db; `scratch` the other files.
// `allocations` are failed allocations tried on every run besides the
// sample: points where one once found a fault.
struct Command {
    const char* name;
    std::function<void(const QString& dir, const QString& scratch)> prepare;
    std::function<QStringList(const QString& dir, const QString& scratch)> args;
    std::function<QString(const QString& dir, const QString& scratch)> result;
    std::vector<long> allocations = {};
    // Failing, it leaves no file of its own beside the others: what it made
    // on the way (a table or a copy under a temporary name, and the journal
    // or log SQLite kept beside that) is gone with it.
    bool tidy = false;
};

std::vector<Command> commands()
{
    std::vector<Command> all;
    all.push_back({"create", [](const QString&, const QString&) {},
                   [](const QString& dir, const QString&) { return QStringList{"create", dir}; },
                   [](const QString& dir, const QString&) {
                       if (!QFile::exists(bankOf(dir)))
                           return QStringLiteral("no bank.db");
                       const phonebook::TableCheck check = phonebook::checkTableFile(bankOf(dir));
                       return QStringLiteral("%1 %2").arg(check.usable).arg(contentsOf(bankOf(dir)));
                   },
                   {}, true});
    for (Journal j : {Journal::Wal, Journal::Rollback}) {
        const bool wal = j == Journal::Wal;
        all.push_back({wal ? "index, WAL" : "index, rollback journal",
                       [j](const QString& dir, const QString&) { writeStartingFile(dir, j, false); },
                       [](const QString& dir, const QString&) { return QStringList{"index", dir}; },
                       [](const QString& dir, const QString&) { return contentsOf(bankOf(dir)); }});
        all.push_back({wal ? "import, WAL" : "import, rollback journal",
                       [j](const QString& dir, const QString& scratch) {
                           writeStartingFile(dir, j, true);
                           QFile::copy(QStringLiteral(PHONEBOOK_CONTACTS_DATA "/android-2.1.vcf"),
                                       QDir(scratch).filePath(QStringLiteral("contacts.vcf")));
                       },
                       [](const QString& dir, const QString& scratch) {
                           return QStringList{"import", QDir(scratch).filePath(QStringLiteral("contacts.vcf")), dir};
                       },
                       [](const QString& dir, const QString&) { return contentsOf(bankOf(dir)); }});
    }
    all.push_back({"export", [](const QString& dir, const QString&) { writeStartingFile(dir, Journal::Wal, true); },
                   [](const QString& dir, const QString& scratch) {
                       return QStringList{"export", QDir(scratch).filePath(QStringLiteral("out.vcf")), dir};
                   },
                   [](const QString& dir, const QString& scratch) {
                       return contentsOf(bankOf(dir)) + u'\n' + fileOf(QDir(scratch).filePath(QStringLiteral("out.vcf")));
                   }});
    all.push_back({"backup", [](const QString& dir, const QString&) { writeStartingFile(dir, Journal::Wal, true); },
                   [](const QString& dir, const QString& scratch) {
                       return QStringList{"backup", QDir(scratch).filePath(QStringLiteral("copy.db")), dir};
                   },
                   [](const QString& dir, const QString& scratch) {
                       const QString copy = QDir(scratch).filePath(QStringLiteral("copy.db"));
                       return contentsOf(bankOf(dir)) + u'\n' +
                              (QFile::exists(copy) ? contentsOf(copy) : QStringLiteral("no copy"));
                   },
                   // Allocations made while the online backup is open: one that
                   // failed there once left the backup unfinished, and closing
                   // the phone book then failed.
                   [] {
                       std::vector<long> points;
                       for (long n = 1090; n <= 1112; ++n)
                           points.push_back(n);
                       return points;
                   }(),
                   true});
    return all;
}

} // namespace

class ToolFaultsTest : public QObject {
    Q_OBJECT

    void sweep(bool memory)
    {
        QFETCH(int, command);
        const Command c = commands()[std::size_t(command)];

        Outcome counting;
        QString reference;
        {
            QTemporaryDir dir, scratch;
            c.prepare(dir.path(), scratch.path());
            counting = runTool(c.args(dir.path(), scratch.path()), QString());
            QVERIFY2(counting.exitCode == 0, qPrintable(counting.errorLines.join(u'\n')));
            reference = c.result(dir.path(), scratch.path());
        }
        const long count = memory ? counting.allocations : counting.calls;
        QVERIFY(count > 0);
        QCOMPARE(long(counting.log.size()), counting.calls);

        QStringList failures;
        QMap<QString, int> leftBehind;
        int runs = 0, failed = 0;
        std::vector<long> points =
            memory ? faultPoints(count, allocationSample(), runSeed() + unsigned(command) * 104729u, true)
                   : faultPoints(count, sampleSize(), runSeed() + unsigned(command) * 104729u);
        // PHONEBOOK_FAULTS_POINTS="FIRST-LAST" tries those points instead.
        if (const QStringList range = qEnvironmentVariable("PHONEBOOK_FAULTS_POINTS").split(u'-'); range.size() == 2) {
            points.clear();
            for (long n = range[0].toLong(); n <= std::min(range[1].toLong(), count); ++n)
                points.push_back(n);
        }
        if (memory) {
            for (const long n : c.allocations)
                if (n <= count)
                    points.push_back(n);
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
        }
        for (const long at : points) {
            QStringList faultsHere;
            if (memory) {
                faultsHere << QStringLiteral("mem %1 0").arg(at) << QStringLiteral("mem %1 1").arg(at);
            } else {
                const auto [op, argument] = counting.log[std::size_t(at - 1)];
                const int io = ioErrorFor(op);
                faultsHere << QStringLiteral("io %1 %2 0").arg(at).arg(io) << QStringLiteral("io %1 %2 1").arg(at).arg(io);
                if (op == Op::Write || op == Op::Truncate || op == Op::Sync)
                    faultsHere << QStringLiteral("io %1 %2 1").arg(at).arg(SQLITE_FULL);
                if (op == Op::Lock && argument <= SQLITE_LOCK_RESERVED)
                    faultsHere << QStringLiteral("io %1 %2 0").arg(at).arg(SQLITE_BUSY);
            }
            for (const QString& fault : faultsHere) {
                QTemporaryDir dir, scratch;
                c.prepare(dir.path(), scratch.path());
                const QString before = c.result(dir.path(), scratch.path());
                QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
                names += QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
                const Outcome o = runTool(c.args(dir.path(), scratch.path()), fault);
                ++runs;
                QStringList problems;
                // What SQLite's next open makes of the files: recovered, they
                // must hold what the command makes when it works, or else what
                // they held before. (A rollback may leave other bytes in the
                // free pages: SQLite does not journal a free page it reuses, so
                // files are compared by what SQLite reads from them.) When the
                // disk stopped syncing for good, a commit whose sync failed may
                // still be read back from the write-ahead log: then the command
                // is done after all.
                const QString after = c.result(dir.path(), scratch.path());
                const bool syncGone = fault.startsWith(QStringLiteral("io")) && fault.endsWith(u'1') &&
                                      counting.log[std::size_t(at - 1)].first == Op::Sync;
                if (o.exitCode == 0) {
                    if (after != reference)
                        problems << QStringLiteral("said it worked, but left %1").arg(after.left(300));
                } else {
                    ++failed;
                    if (o.exitCode != 1)
                        problems << QStringLiteral("exit code %1").arg(o.exitCode);
                    if (o.errorLines.size() != 1 || !o.errorLines[0].startsWith(QStringLiteral("phonebook-db: ")))
                        problems << QStringLiteral("said: %1").arg(o.errorLines.join(" / "));
                    if (!o.fired)
                        problems << QStringLiteral("failed though no fault fired");
                    if (after != before && !(syncGone && after == reference))
                        problems << QStringLiteral("failed and changed the files: %1, was %2")
                                        .arg(after.left(300), before.left(300));
                    // A journal, log or temporary file left on a failing disk
                    // is harmless; counted, and named in the summary.
                    QStringList now = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
                    now += QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
                    QStringList left;
                    for (const QString& name : now)
                        if (!names.contains(name)) {
                            ++leftBehind[name];
                            left << name;
                        }
                    if (c.tidy && !left.isEmpty())
                        problems << QStringLiteral("left %1").arg(left.join(", "));
                    // And the command, run again, works.
                    const Outcome again = runTool(c.args(dir.path(), scratch.path()), QString());
                    if (again.exitCode != 0)
                        problems << QStringLiteral("run again: %1").arg(again.errorLines.join(" / "));
                    else if (const QString result = c.result(dir.path(), scratch.path()); result != reference)
                        problems << QStringLiteral("run again, but left %1").arg(result.left(300));
                }
                if (!problems.isEmpty())
                    failures << QStringLiteral("%1 (of %2): %3").arg(fault).arg(count).arg(problems.join("; "));
            }
        }
        QStringList left;
        for (auto it = leftBehind.cbegin(); it != leftBehind.cend(); ++it)
            left << QStringLiteral("%1 after %2").arg(it.key()).arg(it.value());
        qInfo("%s fault points: phonebook-db %s: %zu of %ld tried, %d runs (%d failed with one line), "
              "%lld went wrong; left beside the file: %s",
              memory ? "allocation" : "I/O", c.name, points.size(), count, runs, failed, qlonglong(failures.size()),
              left.isEmpty() ? "nothing" : qPrintable(left.join(", ")));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    static void rows()
    {
        QTest::addColumn<int>("command");
        const auto all = commands();
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << int(i);
    }

private slots:
    void everyIoCallFailsInTurn_data() { rows(); }
    void everyIoCallFailsInTurn() { sweep(false); }
    void everyAllocationFailsInTurn_data() { rows(); }
    void everyAllocationFailsInTurn() { sweep(true); }
};

QTEST_GUILESS_MAIN(ToolFaultsTest)
#include "tst_tool_faults.moc"
