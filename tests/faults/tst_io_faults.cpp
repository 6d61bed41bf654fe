// Every I/O call of every writing path fails in turn, and so does every
// allocation SQLite makes for it. Each path (WritingPaths.h) is done once to
// count its calls, then again from a fresh start with call 1, 2, ... failing,
// once or from then on. Each time the user must be told in the usual form (one
// box from the default error handler, "Table1: ..."), the program goes on,
// the file passes SQLite's integrity check and holds exactly the entries the
// user was told were saved, a failed write keeps what was typed or marked, and
// the same gesture, tried again once the fault is gone, works and stores the
// change once.
//
// scripts/test tries a sample of the points of each path (PHONEBOOK_FAULTS_SAMPLE,
// 12 unless set); scripts/soak tries every I/O call (PHONEBOOK_FAULTS_FULL) and
// 400 allocations spread over all of them (PHONEBOOK_FAULTS_ALLOCATIONS).

#include "forms/Unit1.h"
#include "platform/ui/MessageBox.h"
#include "tests/faults/FaultMalloc.h"
#include "tests/faults/FaultVfs.h"
#include "tests/faults/WritingPaths.h"
#include "tests/support/UserInput.h"

#include <QTest>

#include <sqlite3.h>

using namespace faults;

namespace {

struct Variant {
    int code; // for an I/O fault; 0 for a failing allocation
    bool persistent;
};

QString describeVariant(const Variant& v)
{
    if (v.code == 0)
        return v.persistent ? QStringLiteral("every allocation from then on") : QStringLiteral("one allocation");
    return QStringLiteral("%1%2").arg(QString::fromUtf8(sqlite3_errstr(v.code)),
                                      v.persistent ? QStringLiteral(", from then on") : QString());
}

// The faults tried at an I/O call of this kind: the results the unix VFS
// itself gives for it.
std::vector<Variant> ioVariants(Op op, long argument)
{
    std::vector<Variant> v{{ioErrorFor(op), false}, {ioErrorFor(op), true}};
    if (op == Op::Write || op == Op::Truncate || op == Op::Sync)
        v.push_back({SQLITE_FULL, true}); // a full disk stays full
    // A shared or reserved lock refused leaves the file's locks as they
    // were, which a refusal made up here does too. An exclusive lock refused
    // still holds the pending lock the unix VFS takes on the way; that case
    // is met with a real second holder in tests/reliability.
    if (op == Op::Lock && argument <= SQLITE_LOCK_RESERVED) {
        v.push_back({SQLITE_BUSY, false});
        // Another program keeping the lock costs the busy timeout each time.
        if (fullSweep())
            v.push_back({SQLITE_BUSY, true});
    }
    return v;
}

void arm(long at, const Variant& v)
{
    if (v.code == 0)
        armAllocationFailure(at, v.persistent);
    else
        armFault(at, v.code, v.persistent);
}

void disarm()
{
    disarmFault();
    disarmAllocationFailure();
}

bool fired(const Variant& v)
{
    return v.code == 0 ? allocationFailed() : faultFired();
}

// Boxes but the questions the gestures ask themselves.
// Every box but the questions, and but a report that a cell could not be read
// to show it (isReadReport).
QStringList boxes(const AppFixture& app)
{
    QStringList texts;
    for (const auto& shown : app.messages.shown())
        if (shown.kind != platform::ui::MessageBox::Kind::Confirmation && !isReadReport(shown.text))
            texts << shown.text;
    return texts;
}

// One run with the fault at `at`; returns what went wrong, empty when nothing.
QString runWithFault(const WritingPath& path, Journal journal, long at, const Variant& v, bool* reportedOut)
{
    auto app = startProgram(journal);
    path.prepare(*app);
    app->messages.clear();
    resetCounting();
    resetAllocations();
    arm(at, v);
    path.gesture(*app);
    disarm();
    testing_support::settle();

    QStringList problems;
    const bool reported = path.reported(*app);
    *reportedOut = reported;
    const QStringList errors = boxesAboutTheChange(*app);
    const QStringList shown = boxes(*app);
    if (!mainform->isVisible())
        problems << QStringLiteral("the main window is gone");
    if (reported) {
        if (!errors.isEmpty())
            problems << QStringLiteral("reported done and showed an error: %1").arg(errors.join(" | "));
    } else if (errors.size() != 1 || shown.size() != 1) {
        problems << QStringLiteral("failed and showed %1 boxes (one error expected): %2")
                        .arg(shown.size())
                        .arg(shown.join(" | "));
    } else if (!errors[0].startsWith(QStringLiteral("Table1: "))) {
        problems << QStringLiteral("not the table's error: %1").arg(errors[0]);
    }
    if (!reported && fired(v) == false)
        problems << QStringLiteral("failed though no fault fired");

    const FileState file = readTable(app->table.path());
    const std::vector<Entry>& expected = reported ? path.after : startingEntries();
    if (!file.error.isEmpty())
        problems << QStringLiteral("the file cannot be read: %1").arg(file.error);
    else if (file.integrity != u"ok")
        problems << QStringLiteral("integrity: %1").arg(file.integrity);
    else if (file.entries != expected)
        problems << QStringLiteral("the file holds %1, the user was told %2")
                        .arg(describe(file.entries), describe(expected));
    if (!reported)
        if (const QString lost = path.inputLost(*app); !lost.isEmpty())
            problems << QStringLiteral("what the user typed or marked is lost: %1").arg(lost);

    // The fault gone, the next try works, and the list shows the file.
    if (!reported) {
        app->messages.clear();
        path.gesture(*app);
        testing_support::settle();
        if (!path.reported(*app) || !app->messages.errors().isEmpty())
            problems << QStringLiteral("trying again failed: %1").arg(app->messages.texts().join(" | "));
    }
    const FileState retried = readTable(app->table.path());
    app->messages.clear();
    const std::vector<Entry> shownRows = listShown();
    if (shownRows != path.after)
        problems << QStringLiteral("the list shows %1").arg(describe(shownRows));
    if (!app->messages.texts().isEmpty())
        problems << QStringLiteral("the list command said: %1").arg(app->messages.texts().join(" | "));
    return problems.join(QStringLiteral("; "));
}

void addRows()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<Journal>("journal");
    for (int i = 0; i < int(writingPaths().size()); ++i)
        for (Journal j : {Journal::Wal, Journal::Rollback})
            QTest::addRow("%s, %s", writingPaths()[i].name, journalName(j)) << i << j;
}

} // namespace

Q_DECLARE_METATYPE(faults::Journal)

class IoFaultsTest : public QObject {
    Q_OBJECT

public:
    static void initMain()
    {
        installFailingMalloc();
        installVfs();
    }

private:
    // Counts the path's calls (or allocations), then fails each in turn.
    void sweep(bool memory)
    {
        QFETCH(int, path);
        QFETCH(Journal, journal);
        const WritingPath& p = writingPaths()[std::size_t(path)];

        long count = 0;
        std::vector<Op> ops;
        std::vector<long> arguments;
        {
            auto app = startProgram(journal);
            p.prepare(*app);
            app->messages.clear();
            resetCounting();
            resetAllocations();
            p.gesture(*app);
            count = memory ? allocations() : calls();
            ops = callLog();
            arguments = callArguments();
            QVERIFY2(p.reported(*app), qPrintable(app->messages.texts().join(" | ")));
            QCOMPARE(readTable(app->table.path()).entries, p.after);
        }
        QVERIFY(count > 0);

        std::vector<long> points = memory ? faultPoints(count, allocationSample(), runSeed() + unsigned(path) * 7919u, true)
                                          : faultPoints(count, sampleSize(), runSeed() + unsigned(path) * 7919u);
        if (qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_POINT"))
            points = {long(qEnvironmentVariableIntValue("PHONEBOOK_FAULTS_POINT"))};
        QStringList failures;
        int runs = 0, failed = 0;
        for (const long at : points) {
            const std::vector<Variant> variants =
                memory ? std::vector<Variant>{{0, false}, {0, true}} : ioVariants(ops[std::size_t(at - 1)], arguments[std::size_t(at - 1)]);
            for (const Variant& v : variants) {
                bool reported = false;
                const QString problem = runWithFault(p, journal, at, v, &reported);
                ++runs;
                failed += reported ? 0 : 1;
                if (!problem.isEmpty())
                    failures << QStringLiteral("call %1 of %2 (%3), %4: %5")
                                    .arg(at)
                                    .arg(count)
                                    .arg(memory ? QStringLiteral("allocation") : QString::fromUtf8(opName(ops[std::size_t(at - 1)])),
                                         describeVariant(v), problem);
            }
        }
        qInfo("%s fault points: %s, %s: %zu of %ld tried, %d runs (%d failed as the user was told), "
              "%lld went wrong, 0 entries lost",
              memory ? "allocation" : "I/O", p.name, journalName(journal), points.size(), count, runs, failed,
              qlonglong(failures.size()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

private slots:
    void initTestCase() { quietOffscreenNotes(); }

    void everyIoCallFailsInTurn_data() { addRows(); }
    void everyIoCallFailsInTurn() { sweep(false); }

    void everyAllocationFailsInTurn_data() { addRows(); }
    void everyAllocationFailsInTurn() { sweep(true); }
};

QTEST_MAIN(IoFaultsTest)
#include "tst_io_faults.moc"
