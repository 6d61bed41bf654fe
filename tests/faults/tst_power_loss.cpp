// Power cut at every sync of every writing path. While a path runs (the gesture
// that writes, then the program closing its table), the fault VFS remembers
// what each file of the folder went through since its last xSync. Just before
// and just after every sync, after the gesture and after the close, it makes
// the image a power cut would leave: the unsynced changes dropped, kept (a
// crash of the process alone), or torn (a random part of each unsynced sector
// range kept, twice over). Each image is opened afresh in a folder of its own,
// as the next start would find it: SQLite must find it sound, and it must hold
// every change the user was told was made, and otherwise the file either as
// it was or with the change whole.

#include "forms/Unit1.h"
#include "tests/faults/FaultMalloc.h"
#include "tests/faults/FaultVfs.h"
#include "tests/faults/WritingPaths.h"
#include "tests/support/UserInput.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace faults;

namespace {

struct Taken {
    QString when;
    Cut cut;
    Image image;
    bool reported; // the user had been told the change was made
};

const char* cutName(Cut cut)
{
    switch (cut) {
    case Cut::Dropped: return "unsynced writes dropped";
    case Cut::Kept: return "unsynced writes kept";
    case Cut::Torn: return "unsynced writes torn";
    }
    return "";
}

} // namespace

Q_DECLARE_METATYPE(faults::Journal)

class PowerLossTest : public QObject {
    Q_OBJECT

public:
    static void initMain()
    {
        installFailingMalloc();
        installVfs();
    }

private slots:
    void initTestCase() { quietOffscreenNotes(); }

    void everySyncPointSurvivesAPowerCut_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<Journal>("journal");
        for (int i = 0; i < int(writingPaths().size()); ++i)
            for (Journal j : {Journal::Wal, Journal::Rollback})
                QTest::addRow("%s, %s", writingPaths()[i].name, journalName(j)) << i << j;
    }

    void everySyncPointSurvivesAPowerCut()
    {
        QFETCH(int, path);
        QFETCH(Journal, journal);
        const WritingPath& p = writingPaths()[std::size_t(path)];
        std::mt19937 random(runSeed() + unsigned(path) * 31u + unsigned(journal));

        auto app = startProgram(journal);
        p.prepare(*app);
        app->messages.clear();

        std::vector<Taken> taken;
        bool reported = false;
        QString stage = QStringLiteral("the gesture");
        auto cutNow = [&](const QString& when) {
            for (Cut cut : {Cut::Dropped, Cut::Kept, Cut::Torn, Cut::Torn})
                taken.push_back({when, cut, imageAfterCut(cut, random), reported});
        };
        startTracking(app->table.dir());
        onSync([&](bool before) {
            cutNow(QStringLiteral("%1, %2 sync %3").arg(stage, before ? "before" : "after").arg(syncsSeen()));
        });
        p.gesture(*app);
        testing_support::settle();
        reported = p.reported(*app);
        cutNow(QStringLiteral("after the gesture"));
        stage = QStringLiteral("closing");
        mainform->Table1->close();
        cutNow(QStringLiteral("after closing"));
        const int syncs = syncsSeen();
        stopTracking();
        QVERIFY2(reported, qPrintable(app->messages.texts().join(" | ")));

        QStringList failures;
        for (const Taken& t : taken) {
            QTemporaryDir dir;
            writeImage(t.image, dir.path());
            const FileState state = readTable(QDir(dir.path()).filePath(QStringLiteral("bank.db")));
            QString wrong;
            if (!state.error.isEmpty())
                wrong = QStringLiteral("cannot be read: %1").arg(state.error);
            else if (state.integrity != u"ok")
                wrong = QStringLiteral("integrity: %1").arg(state.integrity);
            else if (t.reported ? state.entries != p.after
                                : state.entries != p.after && state.entries != startingEntries())
                wrong = QStringLiteral("holds %1").arg(describe(state.entries));
            if (!wrong.isEmpty())
                failures << QStringLiteral("%1, %2 (%3): %4")
                                .arg(t.when, cutName(t.cut), t.reported ? "reported done" : "not yet reported", wrong);
        }
        qInfo("power cuts: %s, %s: %zu simulated at %d syncs, %lld went wrong",
              p.name, journalName(journal), taken.size(), syncs, qlonglong(failures.size()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // The table tool's import, cut by power the same way: the tool runs with
    // the fault VFS preloaded, which writes each image into a folder of its
    // own; the last ones are taken after the tool said what it added.
    void importSurvivesAPowerCut_data()
    {
        QTest::addColumn<Journal>("journal");
        for (Journal j : {Journal::Wal, Journal::Rollback})
            QTest::addRow("%s", journalName(j)) << j;
    }

    void importSurvivesAPowerCut()
    {
        QFETCH(Journal, journal);
        QTemporaryDir dir, cuts;
        writeStartingFile(dir.path(), journal, true);
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("PHONEBOOK_FAULTS_PRELOAD"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("PHONEBOOK_POWERCUT"), dir.path() + u' ' + cuts.path());
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"),
                   {QStringLiteral("import"), QStringLiteral(PHONEBOOK_CONTACTS_DATA "/android-2.1.vcf"), dir.path()});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        const std::vector<Entry> imported = readTable(QDir(dir.path()).filePath(QStringLiteral("bank.db"))).entries;
        QVERIFY(imported.size() > startingEntries().size());

        QStringList images = QDir(cuts.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(images.begin(), images.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QVERIFY(images.size() > 4);
        QStringList failures;
        for (int i = 0; i < images.size(); ++i) {
            const bool reported = i >= images.size() - 4; // the last cut: after the tool's summary
            const FileState state = readTable(QDir(cuts.path()).filePath(images[i] + QStringLiteral("/bank.db")));
            QString wrong;
            if (!state.error.isEmpty())
                wrong = QStringLiteral("cannot be read: %1").arg(state.error);
            else if (state.integrity != u"ok")
                wrong = QStringLiteral("integrity: %1").arg(state.integrity);
            else if (reported ? state.entries != imported
                              : state.entries != imported && state.entries != startingEntries())
                wrong = QStringLiteral("holds %1").arg(describe(state.entries));
            if (!wrong.isEmpty())
                failures << QStringLiteral("image %1 (%2): %3").arg(images[i], reported ? "reported" : "not yet", wrong);
        }
        qInfo("power cuts: phonebook-db import, %s: %lld simulated, %lld went wrong", journalName(journal),
              qlonglong(images.size()), qlonglong(failures.size()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(PowerLossTest)
#include "tst_power_loss.moc"
