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
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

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

int searchIndexes(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE 'bank_%_folded'");
    count.executeStep();
    return count.getColumn(0).getInt();
}

// A command of the tool and how to tell it did its work.
struct Command {
    const char* name;
    QString args0;
    std::function<void(const QString& dir)> prepare; // the folder before the command
    std::function<QString(const QString& dir)> done; // what is wrong with the result; empty when right
};

std::vector<Command> commands()
{
    auto entriesFile = [](Journal journal) {
        return [journal](const QString& dir) {
            const QString path = QDir(dir).filePath(QStringLiteral("bank.db"));
            phonebook::createTableFile(path);
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec(journal == Journal::Wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
            for (const QString& field : phonebook::searchedFields())
                db.exec(("DROP INDEX " + platform::db::searchIndexName("bank", field)).toStdString());
            for (const Entry& e : startingEntries()) {
                SQLite::Statement insert(db, R"(INSERT INTO bank (num, name, family, "add") VALUES (?, ?, ?, ?))");
                insert.bind(1, e.num.toStdString());
                insert.bind(2, e.name.toStdString());
                insert.bind(3, e.family.toStdString());
                insert.bind(4, e.add.toStdString());
                insert.exec();
            }
        };
    };
    auto indexed = [](const QString& dir) {
        const QString path = QDir(dir).filePath(QStringLiteral("bank.db"));
        const FileState state = readTable(path);
        if (state.integrity != u"ok" || state.entries != startingEntries())
            return QStringLiteral("the file holds %1 (%2)").arg(describe(state.entries), state.integrity + state.error);
        const int indexes = searchIndexes(path);
        return indexes == 3 ? QString() : QStringLiteral("%1 search indexes").arg(indexes);
    };
    return {
        {"create", QStringLiteral("create"), [](const QString&) {},
         [](const QString& dir) {
             const QString path = QDir(dir).filePath(QStringLiteral("bank.db"));
             const phonebook::TableCheck check = phonebook::checkTableFile(path);
             if (!check.usable)
                 return QStringLiteral("not usable: %1").arg(check.problems.join(" | "));
             const FileState state = readTable(path);
             if (!state.entries.empty())
                 return QStringLiteral("not empty: %1").arg(describe(state.entries));
             const int indexes = searchIndexes(path);
             return indexes == 3 ? QString() : QStringLiteral("%1 search indexes").arg(indexes);
         }},
        {"index, WAL", QStringLiteral("index"), entriesFile(Journal::Wal), indexed},
        {"index, rollback journal", QStringLiteral("index"), entriesFile(Journal::Rollback), indexed},
    };
}

long sampleSize()
{
    return qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_SAMPLE") ? qEnvironmentVariableIntValue("PHONEBOOK_FAULTS_SAMPLE")
                                                                : 12;
}

} // namespace

class ToolFaultsTest : public QObject {
    Q_OBJECT

    void sweep(bool memory)
    {
        QFETCH(int, command);
        const Command c = commands()[std::size_t(command)];

        Outcome counting;
        {
            QTemporaryDir dir;
            c.prepare(dir.path());
            counting = runTool({c.args0, dir.path()}, QString());
            QVERIFY2(counting.exitCode == 0, qPrintable(counting.errorLines.join(u'\n')));
            const QString wrong = c.done(dir.path());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        const long count = memory ? counting.allocations : counting.calls;
        QVERIFY(count > 0);
        QCOMPARE(long(counting.log.size()), counting.calls);

        QStringList failures;
        QMap<QString, int> leftBehind;
        int runs = 0, failed = 0;
        const std::vector<long> points = faultPoints(count, sampleSize(), runSeed() + unsigned(command) * 104729u);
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
                QTemporaryDir dir;
                c.prepare(dir.path());
                const QMap<QString, QByteArray> before = folderBytes(dir.path());
                const QString bankPath = QDir(dir.path()).filePath(QStringLiteral("bank.db"));
                const QString was = QFile::exists(bankPath) ? contentsOf(bankPath) : QString();
                const Outcome o = runTool({c.args0, dir.path()}, fault);
                ++runs;
                QStringList problems;
                if (o.exitCode == 0) {
                    if (const QString wrong = c.done(dir.path()); !wrong.isEmpty())
                        problems << QStringLiteral("said it worked, but %1").arg(wrong);
                } else {
                    ++failed;
                    if (o.exitCode != 1)
                        problems << QStringLiteral("exit code %1").arg(o.exitCode);
                    if (o.errorLines.size() != 1 || !o.errorLines[0].startsWith(QStringLiteral("phonebook-db: ")))
                        problems << QStringLiteral("said: %1").arg(o.errorLines.join(" / "));
                    if (!o.fired)
                        problems << QStringLiteral("failed though no fault fired");
                    // What SQLite's next open makes of the folder: recovered,
                    // bank.db must hold what it held before (its free pages may
                    // differ: SQLite does not journal a free page it reuses, so
                    // a rollback leaves what was written there). When the disk stopped
                    // syncing for good, a commit whose sync failed may still be
                    // read back from the write-ahead log: then the command is
                    // done after all, which the check after the run again shows.
                    const QString path = QDir(dir.path()).filePath(QStringLiteral("bank.db"));
                    if (QFile::exists(path))
                        (void)readTable(path);
                    const QMap<QString, QByteArray> after = folderBytes(dir.path());
                    const QString now = QFile::exists(path) ? contentsOf(path) : QString();
                    const bool syncGone = fault.startsWith(QStringLiteral("io")) && fault.endsWith(u'1') &&
                                          counting.log[std::size_t(at - 1)].first == Op::Sync;
                    if (now != was && !(syncGone && c.done(dir.path()).isEmpty()))
                        problems << QStringLiteral("bank.db changed: %1, was %2").arg(now, was);
                    if (after.contains(QStringLiteral("bank.db")) != before.contains(QStringLiteral("bank.db")))
                        problems << QStringLiteral("the folder holds %1, held %2")
                                        .arg(after.keys().join(u','), before.keys().join(u','));
                    // A journal or log SQLite could not remove on a failing disk
                    // is harmless to it; counted, and named in the summary.
                    for (const QString& name : after.keys())
                        if (!before.contains(name) && name != u"bank.db")
                            ++leftBehind[name];
                    // And the command, run again, works.
                    const Outcome again = runTool({c.args0, dir.path()}, QString());
                    if (again.exitCode != 0)
                        problems << QStringLiteral("run again: %1").arg(again.errorLines.join(" / "));
                    else if (const QString wrong = c.done(dir.path()); !wrong.isEmpty())
                        problems << QStringLiteral("run again, but %1").arg(wrong);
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
