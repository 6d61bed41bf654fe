// One road through the program as a blind user takes it, with Debian's Orca
// as the screen reader and the keyboard only: add an entry, find it, edit a
// cell, start a row with Down, delete it. The program runs as it is
// installed, on an X server of the test's own under openbox, with a session
// bus and the desktop's accessibility bus; Orca speaks through
// speech-dispatcher, whose output module writes each utterance to a file in
// place of a sound device, and each step asserts what was spoken.

#include "testkit/Entry.h"
#include "testkit/Xvfb.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A step of the road, and the road ends at the first step that fails.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

const std::vector<Entry> kEntries{{"02188", "Ali", "Karimi", "Tehran"}, {"04133", "Sara", "Ahmadi", "Tabriz"}};

} // namespace

class OrcaRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* tool : {"orca", "speech-dispatcher", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup test installs it)").arg(tool)));
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            QFAIL("at-spi-bus-launcher is missing (scripts/setup test installs at-spi2-core)");
        QVERIFY(home_.isValid());
        // Orca runs once per user: it will not start beside another, and
        // would end the other one if told to replace it. Roads run one at a
        // time on a machine (two builds' suites at once), and a road does not
        // start beside an Orca of the user's own.
        lock_.setStaleLockTime(0); // held while its process lives
        if (!lock_.tryLock(200'000))
            QSKIP("another screen-reader road held the machine's Orca for over 200 s");
        if (orcaRuns())
            QSKIP("an Orca of this user is running already, and Orca runs once per user");

        const std::string display = startXvfb();
        QVERIFY2(!display.empty(), "Xvfb does not start");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        env_.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env_.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
        const QString runtime = home_.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        writeSpeechConfig();

        // A session bus as a desktop's is (with its services activated on
        // demand, the settings store among them, where Orca says that a
        // screen reader runs).
        QProcess* bus = start(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(QTest::qWaitFor([bus] { return bus->canReadLine(); }, 10'000));
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus->readLine()).trimmed());

        start(QStringLiteral("openbox"), {});
        start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        QVERIFY2(QTest::qWaitFor([this] { return busHas(QStringLiteral("org.a11y.Bus")); }, 20'000),
                 "the accessibility bus did not come up");
        const QString prefs = home_.filePath(QStringLiteral("orca"));
        QVERIFY(QDir().mkpath(prefs));
        start(QStringLiteral("orca"), {QStringLiteral("-u"), prefs});
        QVERIFY2(heard({QStringLiteral("Screen reader on.")}, 60'000), qPrintable(said()));
    }

    void cleanupTestCase()
    {
        // Each process started leads a process group of its own, with what
        // it started in turn (speech-dispatcher under Orca, the accessibility
        // bus under its launcher).
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
            QProcess* p = *it;
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(-pid_t(p->processId()), SIGTERM);
            if (!p->waitForFinished(3000))
                ::kill(-pid_t(p->processId()), SIGKILL);
            p->waitForFinished(3000);
        }
        qDeleteAll(started_);
        started_.clear();
        // speech-dispatcher, started by Orca, leaves its group as a daemon;
        // its own pid file names it.
        QFile pidFile(env_.value(QStringLiteral("XDG_RUNTIME_DIR")) +
                      QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            if (const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong()); pid > 1)
                ::kill(pid, SIGTERM);
    }

    void theRoad()
    {
        TempTable table(kEntries);
        QProcess* program = start(QString::fromUtf8(PHONEBOOK_PROGRAM), {}, table.dir());
        QVERIFY2(heard({QStringLiteral("دفترچه تلفن")}),
                 qPrintable(QStringLiteral("the program %1; heard:\n%2")
                                .arg(program->state() == QProcess::Running ? QStringLiteral("runs")
                                                                          : QStringLiteral("ended"),
                                     said())));

        // Adding an entry: the menu's first command, then each box by its label.
        STEP(step({QStringLiteral("F10")}, {QStringLiteral("اضافه كردن")}));
        STEP(step({QStringLiteral("Return")}, {QStringLiteral("شماره تلفن text"), QStringLiteral("فقط رقم")}));
        STEP(typeThen(QStringLiteral("0912555"), {QStringLiteral("نام  text")}));
        STEP(typeThen(QStringLiteral("Nima"), {QStringLiteral("نام خانوادگي text")}));
        STEP(typeThen(QStringLiteral("Nouri"), {QStringLiteral("آدرس text")}));
        STEP(typeThen(QStringLiteral("Qom"), {QStringLiteral("اضافه كردن push button")}));
        STEP(step({QStringLiteral("Return")}, {QStringLiteral("alert"), QStringLiteral("شماره جديد ذخيره شد")}));
        STEP(step({QStringLiteral("Return")}, {QStringLiteral("add frame")}));
        STEP(step({QStringLiteral("Escape")}, {QStringLiteral("mainform frame")}));

        // Finding it: the search window opens on its grid, read by its marked
        // cell (the new entry's row); Ctrl+Tab to the first box, and the
        // number of matches is told.
        STEP(step({QStringLiteral("F10"), QStringLiteral("Left"), QStringLiteral("Return")},
                  {QStringLiteral("search frame"), QStringLiteral("table with 3 rows 4 columns"),
                   QStringLiteral("0912555")}));
        STEP(step({QStringLiteral("ctrl+Tab")}, {QStringLiteral("بر اساس نام text")}));
        STEP(typeThen(QStringLiteral("Nima"), {QStringLiteral("notification 1 entry found")}));
        STEP(step({QStringLiteral("Escape")}, {QStringLiteral("mainform frame")}));

        // Editing a cell in the list (every entry again, the first marked):
        // a cell under its column's title, the editor read by that title,
        // the cell with its new value once the edit ends.
        STEP(step({QStringLiteral("F10"), QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Return")},
                  {QStringLiteral("list frame"), QStringLiteral("table with 3 rows 4 columns"),
                   QStringLiteral("02188")}));
        STEP(step({QStringLiteral("Down")}, {QStringLiteral("04133")}));
        STEP(step({QStringLiteral("Down")}, {QStringLiteral("0912555")}));
        STEP(step({QStringLiteral("Left")}, {QStringLiteral("نام column header Nima")}));
        STEP(step({QStringLiteral("F2")}, {QStringLiteral("نام text")}));
        STEP(step({QStringLiteral("End")}, {}));
        STEP(typeThen(QStringLiteral("x"), {QStringLiteral("Nimax")}));

        // A row started with Down on the last row (Orca keeps Insert for
        // itself): the edit is saved and the new record told.
        STEP(step({QStringLiteral("Down")}, {QStringLiteral("notification Saved; New record")}));
        STEP(step({QStringLiteral("Right")}, {QStringLiteral("شماره تلفن column header")})); // the first column
        STEP(typeThen(QStringLiteral("0913"), {QStringLiteral("0913")}));
        STEP(step({QStringLiteral("Up")}, {QStringLiteral("notification Saved"), QStringLiteral("Nimax")}));
        STEP(step({QStringLiteral("Down")}, {QStringLiteral("0913")}));
        // Orca's "where am I" (the keypad's Enter) gives the cell's place, of
        // the rows the grid lists.
        STEP(step({QStringLiteral("KP_Enter")}, {QStringLiteral("row 4 of 4")}));

        // Deleting it: the question names the record to the screen reader,
        // and the outcome is told.
        STEP(step({QStringLiteral("ctrl+Delete")}, {QStringLiteral("Delete record? شماره تلفن 0913")}));
        STEP(step({QStringLiteral("Return")}, {QStringLiteral("notification Record deleted; 3 records left")}));

        const std::vector<Entry> want{kEntries[0], kEntries[1], {"0912555", "Nimax", "Nouri", "Qom"}};
        QCOMPARE(table.entries(), want);
    }

    // A list longer than the grid's screen, heard through the desktop's
    // accessibility bus: the table is announced with every entry counted,
    // and where-am-I gives a record's real place in the whole list, at the
    // last record and back at the first (the grid holds only the rows on
    // screen; what Orca hears of it are the records).
    void aLongListIsCountedWhole()
    {
        // The road's program ends first: one program on the desktop.
        for (QProcess* p : std::as_const(started_))
            if (p->program() == QString::fromUtf8(PHONEBOOK_PROGRAM) && p->state() != QProcess::NotRunning) {
                ::kill(-pid_t(p->processId()), SIGTERM);
                p->waitForFinished(5000);
            }
        std::vector<Entry> many;
        for (int i = 0; i < 400; ++i)
            many.push_back({QStringLiteral("0212%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("Name%1").arg(i),
                            QStringLiteral("Family"), i == 399 ? QStringLiteral("Last Street") : QStringLiteral("City")});
        TempTable table(many);
        start(QString::fromUtf8(PHONEBOOK_PROGRAM), {}, table.dir());
        QVERIFY2(heard({QStringLiteral("دفترچه تلفن")}), qPrintable(said()));
        STEP(step({QStringLiteral("F10"), QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Return")},
                  {QStringLiteral("list frame"), QStringLiteral("table with 400 rows 4 columns"),
                   QStringLiteral("02120000")}));
        STEP(step({QStringLiteral("ctrl+End")}, {QStringLiteral("Last Street")}));
        STEP(step({QStringLiteral("KP_Enter")}, {QStringLiteral("row 400 of 400")}));
        STEP(step({QStringLiteral("ctrl+Home")}, {QStringLiteral("02120000")}));
        STEP(step({QStringLiteral("KP_Enter")}, {QStringLiteral("row 1 of 400")}));
        STEP(step({QStringLiteral("Up")}, {}));
        STEP(step({QStringLiteral("ctrl+End")}, {QStringLiteral("Last Street")}));
        STEP(step({QStringLiteral("Up")}, {QStringLiteral("City")}));
        STEP(step({QStringLiteral("KP_Enter")}, {QStringLiteral("row 399 of 400")}));
    }

private:
    // The speech log, with an output module that writes each utterance as a
    // line and plays nothing: speech-dispatcher opens ALSA's null device.
    void writeSpeechConfig()
    {
        const QString dir = home_.filePath(QStringLiteral("config/speech-dispatcher"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/modules")));
        log_ = home_.filePath(QStringLiteral("spoken.log"));
        QFile conf(dir + QStringLiteral("/speechd.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("LogLevel 3\nLogDir \"%1\"\nAddModule \"log\" \"sd_generic\" \"log.conf\"\n"
                                  "DefaultModule log\nAudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n")
                       .arg(home_.path())
                       .toUtf8());
        conf.close();
        QFile module(dir + QStringLiteral("/modules/log.conf"));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write(QStringLiteral("GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> %1\"\n"
                                    "AddVoice \"en\" \"male1\" \"en\"\nGenericLanguage \"en\" \"en\" \"utf-8\"\n")
                         .arg(log_)
                         .toUtf8());
    }

    QProcess* start(const QString& program, const QStringList& args, const QString& dir = QString())
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (program != u"dbus-daemon")
            p->setStandardOutputFile(QProcess::nullDevice());
        if (!dir.isEmpty())
            p->setWorkingDirectory(dir);
        p->setChildProcessModifier([] {
            setsid();
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        p->start(program, args);
        started_.append(p);
        if (!p->waitForStarted())
            qWarning("%s did not start", qPrintable(program));
        return p;
    }

    static bool orcaRuns()
    {
        QProcess look;
        look.start(QStringLiteral("pgrep"), {QStringLiteral("-u"), QString::number(getuid()), QStringLiteral("-x"),
                                             QStringLiteral("orca")});
        look.waitForFinished(5000);
        return look.exitCode() == 0;
    }

    bool busHas(const QString& name)
    {
        QProcess ask;
        ask.setProcessEnvironment(env_);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        ask.waitForFinished(5000);
        return ask.readAllStandardOutput().contains("boolean true");
    }

    // What was spoken since the last step.
    QString said() const
    {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(from_);
        return QString::fromUtf8(file.readAll());
    }

    // Waits until every phrase has been spoken since the last step, then
    // starts the next step after what was heard.
    bool heard(const QStringList& phrases, int timeout = 30'000)
    {
        const bool all = QTest::qWaitFor(
            [&] {
                const QString text = said();
                for (const QString& phrase : phrases)
                    if (!text.contains(phrase))
                        return false;
                return true;
            },
            timeout);
        // Whatever else the step brings is spoken by now.
        QTest::qWait(700);
        if (all) {
            QFile file(log_);
            from_ = file.size();
        }
        return all;
    }

    void keys(const QStringList& names)
    {
        for (const QString& name : names) {
            QProcess key;
            key.setProcessEnvironment(env_);
            key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
            key.waitForFinished(5000);
            QTest::qWait(400);
        }
    }

    void step(const QStringList& names, const QStringList& phrases)
    {
        keys(names);
        if (phrases.isEmpty()) {
            QTest::qWait(600);
            QFile file(log_);
            from_ = file.size();
            return;
        }
        QVERIFY2(heard(phrases), qPrintable(QStringLiteral("after %1, wanted %2, heard:\n%3")
                                                .arg(names.join(u' '), phrases.join(QStringLiteral(" | ")), said())));
    }

    // Types `text` key by key, then Return.
    void typeThen(const QString& text, const QStringList& phrases)
    {
        QProcess typing;
        typing.setProcessEnvironment(env_);
        typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("80"), text});
        typing.waitForFinished(10'000);
        QTest::qWait(200);
        step({QStringLiteral("Return")}, phrases);
    }

    QLockFile lock_{QDir::tempPath() + QStringLiteral("/phonebook-orca-road.lock")};
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QList<QProcess*> started_;
    QString log_;
    qint64 from_ = 0;
};

QTEST_GUILESS_MAIN(OrcaRoadTest)
#include "tst_orca_road.moc"
