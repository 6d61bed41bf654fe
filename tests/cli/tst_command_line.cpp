// Both programs' command lines, run as a user would run them: help, version,
// wrong usage, and the phone book started with no display, from a terminal
// and from the menu.

#include "common/Version.h"
#include "tests/support/Folders.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using testing_support::TempTable;

namespace {

using Run = testing_support::ProgramRun;

// The environment names the binaries under test. A name other than the launcher's or "phonebook"
// falls through to the table tool, and an unset variable gives an empty path, which initTestCase()
// rejects before a row runs.
QString programPath(const QString& program)
{
    if (program == u"phonebook-launcher")
        return qEnvironmentVariable("PHONEBOOK_LAUNCHER");
    return qEnvironmentVariable(program == u"phonebook" ? "PHONEBOOK_PROGRAM" : "PHONEBOOK_DB_TOOL");
}

// Runs with no display and no Qt platform: a program that tried to open a
// window would end with "no display" (exit code 1) instead.
Run run(const QString& program, const QStringList& args, const QString& dir,
        const QStringList& environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed before the row's settings go in: what the desktop running the tests has set cannot
    // reach the program, while a DISPLAY or QT_QPA_PLATFORM given by the row stays.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Only the first '=' parts the name from the value, since the second section() call keeps the
    // rest joined: "A=b=c" sets A to "b=c".
    for (const QString& setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return testing_support::runProgram(programPath(program), args, dir, env);
}

// Runs the program in a fresh folder, as run() does; `changed` says what it
// did to the folder's files (empty: it touched none).
struct Watched : Run {
    QString changed;
};

Watched runInAFreshFolder(const QString& program, const QStringList& args, const QStringList& environment = {})
{
    TempTable dir;
    // Taken once TempTable has set up its folder, so what it put there counts as the state before
    // and only the program's doings show as a change.
    const testing_support::FolderSnapshot before = testing_support::snapshotFolder(dir.dir());
    // The braces fill the Run base first and then `changed`, which stays empty until the second
    // snapshot is compared with the first.
    Watched result{run(program, args, dir.dir(), environment), {}};
    result.changed = testing_support::describeChange(before, testing_support::snapshotFolder(dir.dir()));
    return result;
}

} // namespace

// Four table-driven tests, each a _data slot that lists rows and a slot of the same name that
// checks one row. QFETCH finds a column by name and type, so renaming or retyping a column means
// changing both slots. The exit codes keep the outcomes apart: 0 for help and version, 1 for no
// display, 2 for wrong usage.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the tests when it fails, so a program that was not built,
    // or a variable not set, shows as one failure here and not as one in every row.
    void initTestCase()
    {
        QVERIFY(QFileInfo(programPath("phonebook")).isExecutable());
        QVERIFY(QFileInfo(programPath("phonebook-db")).isExecutable());
        QVERIFY(QFileInfo(programPath("phonebook-launcher")).isExecutable());
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("shown"); // lines the output holds
        // These are compared as whole lines, so the leading spaces and the gaps between the
        // columns are part of what is expected.
        const QStringList programHelp{"Usage: phonebook [options]", "  -h, --help     Show this help and exit.",
                                      "  -v, --version  Show the version and exit."};
        QTest::newRow("phonebook --help") << "phonebook" << QStringList{"--help"} << programHelp;
        QTest::newRow("phonebook -h") << "phonebook" << QStringList{"-h"} << programHelp;
        // The compiler joins the version macro to the literal before it, so the expected line
        // follows the macro and a new version needs no edit in these rows.
        QTest::newRow("phonebook --version") << "phonebook" << QStringList{"--version"}
                                             << QStringList{"phonebook " PHONEBOOK_VERSION};
        QTest::newRow("phonebook -v") << "phonebook" << QStringList{"-v"} << QStringList{"phonebook " PHONEBOOK_VERSION};
        QTest::newRow("phonebook-db --help")
            << "phonebook-db" << QStringList{"--help"}
            << QStringList{"Usage: phonebook-db [options] COMMAND [ARGUMENTS]", "  -v, --version  Show the version and exit.",
                           "Commands:", "  create  Make a new, empty bank.db (never over an existing file).",
                           "  check   Tell whether the table file is sound: integrity, table, fields.",
                           "  index   Add the search indexes an older file lacks, rebuild stale ones."};
        QTest::newRow("phonebook-db --version") << "phonebook-db" << QStringList{"--version"}
                                                << QStringList{"phonebook-db " PHONEBOOK_VERSION};
        // The place of --help decides whose help appears: "create --help" expects that command's
        // own usage, "--help create" the tool's general help with its list of commands. The loop
        // variable stays a plain C string because addRow() formats it with %s; the QString beside
        // it builds the expected texts.
        for (const char* command : {"create", "check", "index"}) {
            const QString name = QString::fromLatin1(command);
            QTest::addRow("phonebook-db %s --help", command)
                << "phonebook-db" << QStringList{name, "--help"}
                << QStringList{"Usage: phonebook-db " + name + " [options] [DIR]", "  -h, --help  Show this help and exit."};
            QTest::addRow("phonebook-db --help before %s", command)
                << "phonebook-db" << QStringList{"--help", name} << QStringList{"Commands:"};
        }
    }

    void helpAndVersion()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QStringList, shown);
        const Watched result = runInAFreshFolder(program, args);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
        const QStringList lines = result.out.split(u'\n');
        // Each expected line must occur somewhere in the output, in any order and with others
        // between, so an option added to the help breaks no row, but a changed word or space in a
        // listed line does.
        for (const QString& line : shown)
            QVERIFY2(lines.contains(line), qPrintable(line + "\nnot in:\n" + result.out));
        QCOMPARE(result.changed, QString());
    }

    void wrongUsage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem"); // the first line on standard error
        QTest::addColumn<QString>("usage");   // the usage line that follows
        const QString programUsage = "Usage: phonebook [options]";
        QTest::newRow("unknown long option") << "phonebook" << QStringList{"--x"}
                                             << "phonebook: unknown option '--x'" << programUsage;
        QTest::newRow("unknown short option") << "phonebook" << QStringList{"-q"}
                                              << "phonebook: unknown option '-q'" << programUsage;
        // Qt's own application class understands --style, so this row makes sure the program
        // refuses it like any unknown option. The message names the option without its value.
        QTest::newRow("option with a value") << "phonebook" << QStringList{"--style=fusion"}
                                             << "phonebook: unknown option '--style'" << programUsage;
        QTest::newRow("an argument") << "phonebook" << QStringList{"bank.db"}
                                     << "phonebook: unexpected argument 'bank.db': the program takes none" << programUsage;
        // Help does not win over a mistake: --help alone ends with 0, but with an unknown option
        // beside it the run counts as wrong usage.
        QTest::newRow("help and more") << "phonebook" << QStringList{"--help", "--x"}
                                       << "phonebook: unknown option '--x'" << programUsage;

        // For the tool, a mistake made before or in place of the command brings the general usage;
        // one made after a known command brings that command's usage, with its name in the
        // message's prefix.
        const QString toolUsage = "Usage: phonebook-db [options] COMMAND [ARGUMENTS]";
        QTest::newRow("no command") << "phonebook-db" << QStringList{} << "phonebook-db: no command given" << toolUsage;
        QTest::newRow("unknown command") << "phonebook-db" << QStringList{"drop"}
                                         << "phonebook-db: unknown command 'drop'" << toolUsage;
        QTest::newRow("unknown tool option") << "phonebook-db" << QStringList{"--x", "check"}
                                             << "phonebook-db: unknown option '--x'" << toolUsage;
        // The option --version belongs to the tool and not to its commands, so after "check" it is
        // unknown, and the command is the one that complains.
        QTest::newRow("version after the command")
            << "phonebook-db" << QStringList{"check", "--version"} << "phonebook-db check: unknown option '--version'"
            << "Usage: phonebook-db check [options] [DIR]";
        // The same four mistakes for three commands give twelve rows, which hold the commands to
        // one wording. The "." is an acceptable folder, so in "DIR --x" only the option is at
        // fault, and with two folders the message must name the second, 'other'.
        for (const char* command : {"create", "check", "index"}) {
            const QString name = QString::fromLatin1(command);
            const QString usage = "Usage: phonebook-db " + name + " [options] [DIR]";
            QTest::addRow("%s --x", command) << "phonebook-db" << QStringList{name, "--x"}
                                             << "phonebook-db " + name + ": unknown option '--x'" << usage;
            QTest::addRow("%s DIR --x", command) << "phonebook-db" << QStringList{name, ".", "--x"}
                                                 << "phonebook-db " + name + ": unknown option '--x'" << usage;
            QTest::addRow("%s with two folders", command)
                << "phonebook-db" << QStringList{name, ".", "other"}
                << "phonebook-db " + name + ": too many arguments: 'other' is one more than it takes" << usage;
            // A script that passes "$DIR" with DIR unset hands over just such an empty argument;
            // it has to be refused, not taken for the current folder.
            QTest::addRow("%s ''", command)
                << "phonebook-db" << QStringList{name, ""}
                << "phonebook-db " + name + ": an empty name is neither a folder nor a file (the current folder is '.')"
                << usage;
        }
    }

    // One line names the problem, the usage follows, all on standard error;
    // no window is opened (there is no display to open one on) and no file is
    // touched.
    void wrongUsage()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        QFETCH(QString, usage);
        const Watched result = runInAFreshFolder(program, args);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        const QStringList lines = result.err.split(u'\n');
        // The value() call gives an empty string past the end of the list, where operator[] would
        // be out of range. A program that prints only the problem therefore fails at the usage
        // comparison instead of crashing the test.
        QCOMPARE(lines.value(0), problem);
        QCOMPARE(lines.value(1), QString());
        QCOMPARE(lines.value(2), usage);
        QCOMPARE(result.changed, QString());
    }

    void noDisplay_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("line");
        // No settings are needed here, because run() has already taken DISPLAY out of the
        // environment.
        QTest::newRow("DISPLAY not set")
            << QStringList{}
            << "phonebook: cannot open a window: no display to connect to (DISPLAY is not set); "
               "start it from a desktop session";
        QTest::newRow("no display at DISPLAY")
            << QStringList{"DISPLAY=:65531"}
            << "phonebook: cannot open a window: no display answers at DISPLAY=:65531; start it from a desktop session";
        // DISPLAY is missing in this row too, yet the message must blame the platform setting, the
        // one the person has to change.
        QTest::newRow("a platform that cannot start")
            << QStringList{"QT_QPA_PLATFORM=nosuchplatform"}
            << "phonebook: cannot open a window: the Qt platform \"nosuchplatform\" (QT_QPA_PLATFORM) could not be started";
    }

    // One line and exit code 1, where Qt alone aborts (exit status 134) after
    // five lines about platform plugins.
    void noDisplay()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, line);
        const Watched result = runInAFreshFolder("phonebook", {}, environment);
        QCOMPARE(result.exitCode, 1);
        // The whole of standard error is compared, newline included, so even one extra line from
        // Qt fails the row.
        QCOMPARE(result.err, line + u'\n');
        QCOMPARE(result.out, QString());
        QCOMPARE(result.changed, QString());
    }

    void noDisplayFromTheMenu_data()
    {
        QTest::addColumn<bool>("tableThere");
        QTest::newRow("first start: no table yet") << false;
        QTest::newRow("a table there") << true;
    }

    // The menu's launcher says the same one line with exit code 1, whether it
    // would have made the table and said where (it then makes nothing) or
    // started the program at once.
    void noDisplayFromTheMenu()
    {
        QFETCH(bool, tableThere);
        const TempTable data({}, false);
        // The launcher gets data.dir() as XDG_DATA_HOME, and this is the folder below it where the
        // second row puts a table for the launcher to find.
        const QString folder = data.dir() + QStringLiteral("/phonebook");
        if (tableThere) {
            QVERIFY(QDir().mkpath(folder));
            // Checked so that a failed "create" stops the row here; otherwise it would quietly
            // test the first start a second time.
            QCOMPARE(run("phonebook-db", {"create", folder}, data.dir()).exitCode, 0);
        }
        // Taken after the table is made, so its files belong to the state before, and both rows
        // can expect no change at all.
        const testing_support::FolderSnapshot before = testing_support::snapshotFolder(data.dir());
        // This calls run() directly because the folder must be filled, and named in the
        // environment, before the launcher starts. Setting XDG_DATA_HOME also keeps the tester's
        // own phone book out of the test.
        const Run result = run("phonebook-launcher", {}, data.dir(), {"XDG_DATA_HOME=" + data.dir()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, "phonebook: cannot open a window: no display to connect to (DISPLAY is not set); "
                             "start it from a desktop session\n");
        QCOMPARE(result.out, QString());
        QCOMPARE(testing_support::describeChange(before, testing_support::snapshotFolder(data.dir())), QString());
    }
};

// The test needs no display itself: the programs run as separate processes, so an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
