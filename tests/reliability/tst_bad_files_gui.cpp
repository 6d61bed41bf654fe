// Every kind of unusable "bank.db", met by the whole program as a user meets
// it: the start-up open, a save typed into the add-entry window, a search by
// family name in the search window, the delete with its question, and the
// menu's list command. For each handler that fails the user sees exactly one
// error box ("Table1: ..." naming the problem and, where the file is the
// problem, the file), and the failure changes nothing on disk; the program goes
// on; nothing is created; a file it could not use ends byte-for-byte as it
// was; a failed save shows no success message and keeps the boxes' text. Once
// the fault is taken away, pressing the add button again with the same boxes
// stores the entry exactly once: the save gives up its own record when the
// table refuses it, so there is nothing pending to be posted twice.
//
// What "one clear message" means where the start-up open failed: the program
// goes on with the table closed, and a closed table reads as empty. The search
// then says "not foand" and the delete "bank is empty . . . . ", the list shows
// no rows, and none of them shows an error box, since nothing failed in them.
// The save is the one path that opens the table again, and it says once more
// what is wrong with the file.
//
// A file held by another writer costs the busy timeout (5 s) for every open or
// write it stops. The rollback-journal file stops the start-up open and the
// save; the write-ahead-journal file lets readers in, so it stops the delete
// and the save: four waits in all.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ErrorHandler.h"
#include "tests/reliability/BadFiles.h"
#include "tests/support/AppFixture.h"
#include "tests/support/Typing.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace reliability;
using testing_support::AppFixture;

namespace {

const QString kSaved = QStringLiteral("شماره جديد ذخيره شد");
const QString kNotFoundByEnter = QStringLiteral("not foand");
const QString kBankIsEmpty = QStringLiteral("bank is empty . . . . ");

// How the program meets each fault beyond what BadFiles says of it.
struct Reach {
    bool opens;       // the start-up open succeeds, so the table is open afterwards
    bool deleteFails; // the delete of a found entry is refused
};

Reach reachOf(Fault fault)
{
    switch (fault) {
    case Fault::MissingField:    // the table opens; only the save needs `add`
    case Fault::OtherLetterCase: // simply works
        return {true, false};
    case Fault::HeldWal: // readers are let in; writers wait and give up
        return {true, true};
    default:
        return {false, false};
    }
}

// The checks of one run, gathered rather than asserted: a run for a
// permission fault happens in a child process when this one is root.
class Checks {
public:
    explicit Checks(Findings& f) : f_(f) {}
    bool expect(bool ok, const QString& what)
    {
        if (!ok)
            f_.failures << what;
        return ok;
    }

private:
    Findings& f_;
};

void settle()
{
    QCoreApplication::processEvents();
}

void clickMenu(QAction* item)
{
    QMenuBar* bar = mainform->MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
    settle();
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

QString describe(const std::vector<Written>& entries)
{
    QStringList lines;
    for (const Written& e : entries)
        lines << QStringLiteral("[%1|%2|%3|%4]").arg(e.num, e.name, e.family, e.add);
    return lines.join(u' ');
}

QStringList boxTexts()
{
    return {add->Edit1->text(), add->Edit2->text(), add->Edit3->text(), add->Edit4->text()};
}

int rowsOf(const platform::ui::DBGrid* grid)
{
    return grid->model()->rowCount();
}

Findings tryAsAUser(const FaultCase& c)
{
    Findings f;
    Checks check(f);
    const Reach reach = reachOf(c.fault);
    const bool saveFails = !c.usable;

    AppFixture app({}, false, false); // the working directory, no file yet, table closed
    BadFile bad(c.fault, app.table.dir());
    if (c.permission && !bad.permissionsBind()) {
        f.skipped = QStringLiteral("the permissions do not stop this user");
        return f;
    }
    const QString dir = app.table.dir();
    const QString file = platform::db::describeFile(bad.path());
    const FolderSnapshot initial = snapshotFolder(dir);
    const Written typed{QStringLiteral("09121234567"), QStringLiteral("Sara"), QStringLiteral("Ahmadi"),
                        QStringLiteral("Tabriz")};
    const QStringList typedTexts{typed.num, typed.name, typed.family, typed.add};
    const Written resident = residentEntry();

    // Runs one handler as the user starts it and checks what the user saw:
    // one error box about the file when `fails`, none otherwise, and never more
    // than one box of any kind. A failing handler leaves the folder as it was.
    auto step = [&](const QString& name, bool fails, const std::function<void()>& action) {
        app.messages.clear();
        const FolderSnapshot before = snapshotFolder(dir);
        action();
        settle();
        const QStringList errors = app.messages.errors();
        for (const QString& error : errors)
            f.notes << QStringLiteral("%1: %2").arg(name, error);
        check.expect(app.messages.texts().size() <= 1,
                     QStringLiteral("%1 showed more than one box: %2").arg(name, app.messages.texts().join(" | ")));
        check.expect(mainform->isVisible(), QStringLiteral("%1: the main window is gone").arg(name));
        if (!fails) {
            check.expect(errors.isEmpty(), QStringLiteral("%1 failed: %2").arg(name, errors.join(" | ")));
            return;
        }
        if (!check.expect(errors.size() == 1,
                          QStringLiteral("%1 should show one error box, showed %2: %3")
                              .arg(name).arg(errors.size()).arg(errors.join(" | "))))
            return;
        const QString& error = errors[0];
        check.expect(error.startsWith(QStringLiteral("Table1: ")),
                     QStringLiteral("%1: not the table's message: %2").arg(name, error));
        check.expect(c.problem.isEmpty() || error.contains(c.problem),
                     QStringLiteral("%1: does not say \"%2\": %3").arg(name, c.problem, error));
        check.expect(!c.namesFile || error.contains(file),
                     QStringLiteral("%1: does not name %2: %3").arg(name, file, error));
        const QString change = describeChange(before, snapshotFolder(dir));
        check.expect(change.isEmpty(), QStringLiteral("%1 failed and still changed the folder: %2").arg(name, change));
    };

    // Start-up: the main window is up and the table is opened the way the
    // program's own start-up opens it, through the default error handler.
    step(QStringLiteral("start-up"), !reach.opens,
         [] { platform::ui::guarded([] { mainform->Table1->open(); }); });
    check.expect(mainform->Table1->active() == reach.opens,
                 QStringLiteral("start-up: the table should be %1").arg(reach.opens ? "open" : "closed"));

    // Save: the four boxes typed, the add button clicked.
    step(QStringLiteral("save"), saveFails, [&] {
        clickMenu(mainform->N1);
        check.expect(QTest::qWaitForWindowActive(add), QStringLiteral("save: the add window did not come up"));
        QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
        for (int i = 0; i < 4; ++i) {
            click(boxes[i]);
            testing_support::typeText(boxes[i], typedTexts[i]);
        }
        check.expect(boxTexts() == typedTexts, QStringLiteral("save: typing gave %1").arg(boxTexts().join(u'|')));
        click(add->Button1);
    });
    if (saveFails) {
        check.expect(!app.messages.messages().contains(kSaved), QStringLiteral("save: the success message showed"));
        check.expect(boxTexts() == typedTexts,
                     QStringLiteral("save: the boxes lost their text: %1").arg(boxTexts().join(u'|')));
        check.expect(mainform->Table1->state() != platform::db::Table::State::Insert,
                     QStringLiteral("save: the refused record was left pending"));
    } else {
        check.expect(app.messages.messages() == QStringList{kSaved},
                     QStringLiteral("save: showed %1").arg(app.messages.texts().join(" | ")));
        check.expect(boxTexts() == QStringList(4, QString()), QStringLiteral("save: the boxes were not cleared"));
    }

    // Search: the family name typed, Enter pressed. The resident entry is
    // found where the table is open; a closed table finds nothing.
    step(QStringLiteral("search"), false, [&] {
        clickMenu(mainform->N2);
        check.expect(QTest::qWaitForWindowActive(search), QStringLiteral("search: the window did not come up"));
        click(search->Edit2);
        testing_support::typeText(search->Edit2, resident.family);
        QTest::keyClick(search->Edit2, Qt::Key_Return);
    });
    if (reach.opens) {
        check.expect(app.messages.texts().isEmpty(),
                     QStringLiteral("search: showed %1").arg(app.messages.texts().join(" | ")));
        check.expect(rowsOf(search->DBGrid1) == 1,
                     QStringLiteral("search: the grid shows %1 rows, not the one found").arg(rowsOf(search->DBGrid1)));
    } else {
        check.expect(app.messages.messages() == QStringList{kNotFoundByEnter},
                     QStringLiteral("search on the closed table: showed %1").arg(app.messages.texts().join(" | ")));
        check.expect(rowsOf(search->DBGrid1) == 0, QStringLiteral("search: rows on a closed table"));
    }

    // Delete: the delete button, then yes in the panel.
    step(QStringLiteral("delete"), reach.deleteFails, [&] {
        click(search->Button4);
        check.expect(search->Panel1->isVisible(), QStringLiteral("delete: the question did not show"));
        click(search->Button5);
    });
    if (reach.deleteFails) {
        check.expect(search->Panel1->isVisible(), QStringLiteral("delete: the question went after a failed delete"));
        check.expect(rowsOf(search->DBGrid1) == 1, QStringLiteral("delete: the refused delete took the row"));
        click(search->Button6);
    } else if (reach.opens) {
        check.expect(app.messages.texts().isEmpty(),
                     QStringLiteral("delete: showed %1").arg(app.messages.texts().join(" | ")));
        check.expect(!search->Panel1->isVisible(), QStringLiteral("delete: the question stayed"));
        check.expect(rowsOf(search->DBGrid1) == 0, QStringLiteral("delete: the found entry is still shown"));
    } else {
        check.expect(app.messages.messages() == QStringList{kBankIsEmpty},
                     QStringLiteral("delete on the closed table: showed %1").arg(app.messages.texts().join(" | ")));
        check.expect(!search->Panel1->isVisible(), QStringLiteral("delete: the question stayed"));
    }

    // The list command from the menu bar: the filter lifted, every row shown.
    const int listed = (reach.opens && reach.deleteFails ? 1 : 0) + (saveFails ? 0 : 1);
    step(QStringLiteral("list"), false, [&] {
        clickMenu(mainform->N3);
        check.expect(QTest::qWaitForWindowActive(list), QStringLiteral("list: the window did not come up"));
    });
    check.expect(app.messages.texts().isEmpty(), QStringLiteral("list: showed %1").arg(app.messages.texts().join(" | ")));
    check.expect(rowsOf(list->DBGrid1) == listed,
                 QStringLiteral("list: %1 rows, expected %2").arg(rowsOf(list->DBGrid1)).arg(listed));

    const FolderSnapshot now = snapshotFolder(dir);
    if (c.untouched) {
        const QString change = describeChange(initial, now);
        check.expect(change.isEmpty(), QStringLiteral("the unusable file or its folder changed: %1").arg(change));
    } else {
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            check.expect(initial.contains(it.key()), QStringLiteral("%1 was created").arg(it.key()));
    }

    if (c.usable) {
        const FileContents contents = readFile(bad.path());
        check.expect(contents.records == std::vector<Written>{typed},
                     QStringLiteral("the file holds %1; the save should have stored one entry and the delete "
                                    "taken the found one")
                         .arg(describe(contents.records)));
        return f;
    }
    if (!c.healable)
        return f;

    // The fault goes away; the user goes back to the add window, whose boxes
    // still hold the entry, and presses the add button again.
    try {
        bad.heal();
    } catch (const std::exception& e) {
        f.failures << QStringLiteral("the fault could not be taken away: %1").arg(QString::fromLocal8Bit(e.what()));
        return f;
    }
    std::vector<Written> expected = readFile(bad.path()).records;
    expected.push_back(typed);
    step(QStringLiteral("save once the fault is gone"), false, [&] {
        clickMenu(mainform->N1);
        check.expect(QTest::qWaitForWindowActive(add), QStringLiteral("retry: the add window did not come up"));
        check.expect(boxTexts() == typedTexts,
                     QStringLiteral("retry: the boxes lost their text: %1").arg(boxTexts().join(u'|')));
        click(add->Button1);
    });
    check.expect(app.messages.texts() == QStringList{kSaved},
                 QStringLiteral("retry: showed %1").arg(app.messages.texts().join(" | ")));
    check.expect(boxTexts() == QStringList(4, QString()), QStringLiteral("retry: the boxes were not cleared"));
    const FileContents after = readFile(bad.path());
    check.expect(after.integrity == u"ok", QStringLiteral("integrity check: %1").arg(after.integrity));
    check.expect(after.records == expected,
                 QStringLiteral("the file holds %1, expected %2").arg(describe(after.records), describe(expected)));
    check.expect(rowsOf(list->DBGrid1) == int(expected.size()),
                 QStringLiteral("the list shows %1 rows, the file holds %2")
                     .arg(rowsOf(list->DBGrid1))
                     .arg(expected.size()));
    return f;
}


// File permissions do not bind root, so as root a permission row runs in a
// fresh copy of this program that has become the user "nobody". Not in a
// forked child as the table-level test does it: a fork of a process that has
// painted keeps Qt's painting thread pool without its threads, and the child's
// first large fill waits for them forever.
void runAsNobody(const QString& row)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("running as root, and there is no user \"nobody\" to run as");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("everyWindowReportsAndKeepsTheFile:%1").arg(row)});
    child.setWorkingDirectory(QDir::tempPath());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
    });
    child.start();
    QVERIFY2(child.waitForFinished(240000), "the run as \"nobody\" did not finish");
    const QString said = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() != 125,
             "could not run as \"nobody\"");
    qInfo("run as the user \"nobody\": file permissions do not bind root");
    for (const QString& line : said.split(u'\n')) {
        if (line.startsWith(QStringLiteral("QINFO  : ")))
            qInfo("%s", qPrintable(line.section(QStringLiteral(") "), 1)));
        else if (line.startsWith(QStringLiteral("SKIP   : ")))
            QSKIP(qPrintable(line.section(QStringLiteral(") "), 1)));
    }
    QVERIFY2(child.exitCode() == 0, qPrintable(said));
}

} // namespace

class BadFilesGuiTest : public QObject {
    Q_OBJECT

private slots:
    void everyWindowReportsAndKeepsTheFile_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < faultCases().size(); ++i)
            QTest::newRow(faultCases()[i].name) << int(i);
    }

    void everyWindowReportsAndKeepsTheFile()
    {
        QFETCH(int, index);
        const FaultCase& c = faultCases()[std::size_t(index)];
        if (c.permission && ::geteuid() == 0) {
            runAsNobody(QString::fromUtf8(QTest::currentDataTag()));
            return;
        }
        Findings f;
        try {
            f = tryAsAUser(c);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        for (const QString& note : f.notes)
            qInfo("%s", qPrintable(note));
        if (!f.skipped.isEmpty())
            QSKIP(qPrintable(f.skipped));
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(QStringLiteral("\n  "))));
    }
};

QTEST_MAIN(BadFilesGuiTest)
#include "tst_bad_files_gui.moc"
