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
#include "tests/support/Messages.h"
#include "tests/support/TableFiles.h"
#include "tests/support/UserInput.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

using namespace reliability;
using namespace testing_support;

namespace {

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
    case Fault::LinkToPhoneBook:
        return {true, false};
    case Fault::HeldWal: // readers are let in; writers wait and give up
        return {true, true};
    default:
        return {false, false};
    }
}

QStringList boxTexts()
{
    return {add->Edit1->text(), add->Edit2->text(), add->Edit3->text(), add->Edit4->text()};
}

int rowsOf(const platform::ui::DBGrid* grid)
{
    return grid->model()->rowCount();
}

// One run of the program over one bad file, step by step as the user goes.
// What is wrong is gathered rather than asserted, so that a run reports every
// fault it meets, not only the first.
class UserRun {
public:
    explicit UserRun(const FaultCase& c)
        : c_(c), reach_(reachOf(c.fault)), saveFails_(!c.usable), app_({}, false, false), // no file yet, table closed
          bad_(c.fault, app_.table.dir()), dir_(app_.table.dir()), file_(platform::db::describeFile(bad_.path()))
    {
    }

    Findings run()
    {
        if (c_.permission && !bad_.permissionsBind()) {
            f_.skipped = QStringLiteral("the permissions do not stop this user");
            return f_;
        }
        initial_ = snapshotFolder(dir_);
        startUp();
        save();
        searchResident();
        deleteFound();
        listAll();
        checkFolder();
        if (c_.usable)
            checkFileHoldsTheSave();
        else if (c_.healable)
            saveAgainOnceHealed();
        return f_;
    }

private:
    bool expect(bool ok, const QString& what)
    {
        if (!ok)
            f_.failures << what;
        return ok;
    }

    QString shown() const { return app_.messages.texts().join(" | "); }

    // Runs one handler as the user starts it and checks what the user saw:
    // one error box about the file when `fails`, none otherwise, and never more
    // than one box of any kind. A failing handler leaves the folder as it was.
    void step(const QString& name, bool fails, const std::function<void()>& action)
    {
        app_.messages.clear();
        const FolderSnapshot before = snapshotFolder(dir_);
        action();
        settle();
        const QStringList errors = app_.messages.errors();
        for (const QString& error : errors)
            f_.notes << QStringLiteral("%1: %2").arg(name, error);
        expect(app_.messages.texts().size() <= 1, QStringLiteral("%1 showed more than one box: %2").arg(name, shown()));
        expect(mainform->isVisible(), QStringLiteral("%1: the main window is gone").arg(name));
        if (!fails) {
            expect(errors.isEmpty(), QStringLiteral("%1 failed: %2").arg(name, errors.join(" | ")));
            return;
        }
        if (expect(errors.size() == 1, QStringLiteral("%1 should show one error box, showed %2: %3")
                                           .arg(name).arg(errors.size()).arg(errors.join(" | "))))
            f_.failures << faultsInFailure(c_, name, errors[0], file_, before, snapshotFolder(dir_));
    }

    // The main window is up and the table is opened the way the program's own
    // start-up opens it, through the default error handler.
    void startUp()
    {
        step(QStringLiteral("start-up"), !reach_.opens, [] { platform::ui::guarded([] { mainform->Table1->open(); }); });
        expect(mainform->Table1->active() == reach_.opens,
               QStringLiteral("start-up: the table should be %1").arg(reach_.opens ? "open" : "closed"));
    }

    // The four boxes typed, the add button clicked.
    void save()
    {
        step(QStringLiteral("save"), saveFails_, [&] {
            clickMenu(mainform->N1);
            expect(QTest::qWaitForWindowActive(add), QStringLiteral("save: the add window did not come up"));
            QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
            for (int i = 0; i < 4; ++i) {
                click(boxes[i]);
                typeInto(boxes[i], typedTexts_[i]);
            }
            expect(boxTexts() == typedTexts_, QStringLiteral("save: typing gave %1").arg(boxTexts().join(u'|')));
            click(add->Button1);
        });
        if (saveFails_) {
            expect(!app_.messages.messages().contains(kSaved), QStringLiteral("save: the success message showed"));
            expect(boxTexts() == typedTexts_,
                   QStringLiteral("save: the boxes lost their text: %1").arg(boxTexts().join(u'|')));
            expect(mainform->Table1->state() != platform::db::Table::State::Insert,
                   QStringLiteral("save: the refused record was left pending"));
        } else {
            expect(app_.messages.messages() == QStringList{kSaved}, QStringLiteral("save: showed %1").arg(shown()));
            expect(boxTexts() == QStringList(4, QString()), QStringLiteral("save: the boxes were not cleared"));
        }
    }

    // The family name typed, Enter pressed. The resident entry is found where
    // the table is open; a closed table finds nothing.
    void searchResident()
    {
        step(QStringLiteral("search"), false, [&] {
            clickMenu(mainform->N2);
            expect(QTest::qWaitForWindowActive(search), QStringLiteral("search: the window did not come up"));
            click(search->Edit2);
            typeInto(search->Edit2, residentEntry().family);
            QTest::keyClick(search->Edit2, Qt::Key_Return);
        });
        if (reach_.opens) {
            expect(app_.messages.texts().isEmpty(), QStringLiteral("search: showed %1").arg(shown()));
            expect(rowsOf(search->DBGrid1) == 1,
                   QStringLiteral("search: the grid shows %1 rows, not the one found").arg(rowsOf(search->DBGrid1)));
        } else {
            expect(app_.messages.messages() == QStringList{kNotFound},
                   QStringLiteral("search on the closed table: showed %1").arg(shown()));
            expect(rowsOf(search->DBGrid1) == 0, QStringLiteral("search: rows on a closed table"));
        }
    }

    // The delete button, then yes in the panel.
    void deleteFound()
    {
        step(QStringLiteral("delete"), reach_.deleteFails, [&] {
            click(search->Button4);
            expect(search->Panel1->isVisible(), QStringLiteral("delete: the question did not show"));
            click(search->Button5);
        });
        if (reach_.deleteFails) {
            expect(search->Panel1->isVisible(), QStringLiteral("delete: the question went after a failed delete"));
            expect(rowsOf(search->DBGrid1) == 1, QStringLiteral("delete: the refused delete took the row"));
            click(search->Button6);
        } else if (reach_.opens) {
            expect(app_.messages.texts().isEmpty(), QStringLiteral("delete: showed %1").arg(shown()));
            expect(!search->Panel1->isVisible(), QStringLiteral("delete: the question stayed"));
            expect(rowsOf(search->DBGrid1) == 0, QStringLiteral("delete: the found entry is still shown"));
        } else {
            expect(app_.messages.messages() == QStringList{kBankIsEmpty},
                   QStringLiteral("delete on the closed table: showed %1").arg(shown()));
            expect(!search->Panel1->isVisible(), QStringLiteral("delete: the question stayed"));
        }
    }

    // The list command from the menu bar: the filter lifted, every row shown.
    void listAll()
    {
        const int listed = (reach_.opens && reach_.deleteFails ? 1 : 0) + (saveFails_ ? 0 : 1);
        step(QStringLiteral("list"), false, [&] {
            clickMenu(mainform->N3);
            expect(QTest::qWaitForWindowActive(list), QStringLiteral("list: the window did not come up"));
        });
        expect(app_.messages.texts().isEmpty(), QStringLiteral("list: showed %1").arg(shown()));
        expect(rowsOf(list->DBGrid1) == listed,
               QStringLiteral("list: %1 rows, expected %2").arg(rowsOf(list->DBGrid1)).arg(listed));
    }

    // An unusable file and its folder end as they were; nothing is created.
    void checkFolder()
    {
        const FolderSnapshot now = snapshotFolder(dir_);
        if (c_.untouched) {
            const QString change = describeChange(initial_, now);
            expect(change.isEmpty(), QStringLiteral("the unusable file or its folder changed: %1").arg(change));
        } else {
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                expect(initial_.contains(it.key()), QStringLiteral("%1 was created").arg(it.key()));
        }
    }

    void checkFileHoldsTheSave()
    {
        const FileContents contents = readTableFile(bad_.path());
        expect(contents.entries == std::vector<Entry>{typed_},
               QStringLiteral("the file holds %1; the save should have stored one entry and the delete "
                              "taken the found one")
                   .arg(describe(contents.entries)));
    }

    // The fault goes away; the user goes back to the add window, whose boxes
    // still hold the entry, and presses the add button again.
    void saveAgainOnceHealed()
    {
        try {
            bad_.heal();
        } catch (const std::exception& e) {
            f_.failures << QStringLiteral("the fault could not be taken away: %1").arg(QString::fromLocal8Bit(e.what()));
            return;
        }
        std::vector<Entry> expected = readTableFile(bad_.path()).entries;
        expected.push_back(typed_);
        step(QStringLiteral("save once the fault is gone"), false, [&] {
            clickMenu(mainform->N1);
            expect(QTest::qWaitForWindowActive(add), QStringLiteral("retry: the add window did not come up"));
            expect(boxTexts() == typedTexts_,
                   QStringLiteral("retry: the boxes lost their text: %1").arg(boxTexts().join(u'|')));
            click(add->Button1);
        });
        expect(app_.messages.texts() == QStringList{kSaved}, QStringLiteral("retry: showed %1").arg(shown()));
        expect(boxTexts() == QStringList(4, QString()), QStringLiteral("retry: the boxes were not cleared"));
        const FileContents after = readTableFile(bad_.path());
        expect(after.integrity == u"ok", QStringLiteral("integrity check: %1").arg(after.integrity));
        expect(after.entries == expected,
               QStringLiteral("the file holds %1, expected %2").arg(describe(after.entries), describe(expected)));
        expect(rowsOf(list->DBGrid1) == int(expected.size()),
               QStringLiteral("the list shows %1 rows, the file holds %2").arg(rowsOf(list->DBGrid1)).arg(expected.size()));
    }

    const FaultCase& c_;
    const Reach reach_;
    const bool saveFails_;
    AppFixture app_;
    BadFile bad_;
    const QString dir_;
    const QString file_;
    const Entry typed_ = typedEntry();
    const QStringList typedTexts_{typed_.num, typed_.name, typed_.family, typed_.add};
    FolderSnapshot initial_;
    Findings f_;
};

// File permissions do not bind root, so as root a permission row runs in a
// fresh copy of this program that has become the user "nobody". Not in a
// forked child as the table-level test does it: a fork of a process that has
// painted keeps Qt's painting thread pool without its threads, and the child's
// first large fill waits for them forever.
void runAsNobody(const QString& row)
{
    const std::optional<Unprivileged> nobody = unprivilegedUser();
    if (!nobody)
        QSKIP("running as root, and there is no user \"nobody\" to run as");
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("everyWindowReportsAndKeepsTheFile:%1").arg(row)});
    child.setWorkingDirectory(QDir::tempPath());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([user = *nobody] {
        if (!becomeUser(user))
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
    void everyWindowReportsAndKeepsTheFile_data() { addFaultRows(); }

    void everyWindowReportsAndKeepsTheFile()
    {
        QFETCH(int, index);
        const FaultCase& c = faultCases()[std::size_t(index)];
        if (c.permission && ::geteuid() == 0) {
            runAsNobody(QString::fromUtf8(QTest::currentDataTag()));
            return;
        }
        runAndReport([&] { return UserRun(c).run(); });
    }
};

QTEST_MAIN(BadFilesGuiTest)
#include "tst_bad_files_gui.moc"
