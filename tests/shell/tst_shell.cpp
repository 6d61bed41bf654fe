// The program as start-up builds it: the five windows, the main menu, the
// table opened at start-up, and how the program ends.

#include "data/PhoneBook.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "tests/support/AppFixture.h"
#include "tests/support/UserInput.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

using namespace testing_support;

namespace {

// Two of the three share a family, so a filter on it leaves two rows and a second row to stand on.
// Number "1" is reused later to provoke a duplicate.
const std::vector<Entry> kEntries{{"1", "Ali", "Karimi", "Tehran"},
                                  {"2", "Sara", "Ahmadi", "Tabriz"},
                                  {"3", "Reza", "Ahmadi", "Qom"}};

} // namespace

// Where a test numbers the windows, 1 to 4 follow the menu items N1 to N4: add, search, list,
// info. Slot 0 of those arrays is null so that the numbers match.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void startUpCreatesEveryWindowHidden()
    {
        AppFixture app(kEntries);
        QVERIFY(mainform && add && list && search && info);
        QVERIFY(mainform->isVisible());
        // The casts give the list one element type; the four pointers are of different classes.
        for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(search), static_cast<QWidget*>(info)}) {
            QVERIFY(!w->isVisible());
            // Not enough alone: a window can have a parent and still be a window, so the parent is
            // checked as well.
            QVERIFY(w->isWindow());
            QCOMPARE(w->parentWidget(), nullptr); // top-level, not a child of the main window
        }
        QCOMPARE(mainform->Table1->objectName(), QStringLiteral("Table1"));
        QCOMPARE(mainform->Table1->tableName(), QStringLiteral("bank.db"));
        // The link through which data-bound controls reach the table.
        QCOMPARE(mainform->DataSource1->dataSet(), mainform->Table1);
        QVERIFY(mainform->Table1->active());
        QCOMPARE(mainform->Table1->recordCount(), 3);
        QVERIFY(app.messages.texts().isEmpty());
    }

    void mainWindowAsTheFormGivesIt()
    {
        AppFixture app;
        QCOMPARE(mainform->windowTitle(), QStringLiteral("mainform"));
        // Catches a window placed or sized by its inside instead of its frame:
        // the form gives the outer rectangle, title bar and borders included.
        QCOMPARE(mainform->frameGeometry().topLeft(), QPoint(231, 136));
        QTRY_COMPARE(mainform->frameGeometry().size(), QSize(294, 234)); // fitted once the frame is known
        QCOMPARE(mainform->palette().color(QPalette::Window), QColor(188, 174, 150));
        QCOMPARE(mainform->font().pixelSize(), 11);
        QMenuBar* bar = mainform->MainMenu1;
        QCOMPARE(bar->layoutDirection(), Qt::RightToLeft);
        // Both the set and the order of the items count; N1 is the first of the bar.
        QCOMPARE(bar->actions(), (QList<QAction*>{mainform->N1, mainform->N2, mainform->N3, mainform->N4,
                                                   mainform->N5}));
        for (QAction* item : bar->actions()) {
            // No item opens a drop-down: each is a command that acts when it is clicked.
            QVERIFY(item->menu() == nullptr);
            QVERIFY(!item->text().isEmpty());
        }
        // Catches right-to-left mirroring lost: the first item stands rightmost.
        QVERIFY(bar->actionGeometry(mainform->N1).x() > bar->actionGeometry(mainform->N5).x());
    }

    // The rectangles are x, y, width and height of the outer frame. The search window is the one
    // with a different colour.
    void secondaryWindowsAsTheFormsGiveThem_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("outer");
        QTest::addColumn<QColor>("color");
        const QColor windowColour(188, 174, 150);
        QTest::newRow("add") << 1 << "add" << QRect(260, 119, 245, 242) << windowColour;
        QTest::newRow("search") << 2 << "search" << QRect(61, 141, 883, 309) << QColor(192, 192, 192);
        QTest::newRow("list") << 3 << "list" << QRect(153, 203, 695, 250) << windowColour;
        QTest::newRow("info") << 4 << "Information" << QRect(255, 126, 212, 92) << windowColour;
    }

    void secondaryWindowsAsTheFormsGiveThem()
    {
        QFETCH(int, window);
        QFETCH(QString, caption);
        QFETCH(QRect, outer);
        QFETCH(QColor, color);
        AppFixture app;
        QWidget* windows[] = {nullptr, add, search, list, info};
        QWidget* w = windows[window];
        // Shown before measuring, because the size of the title bar and borders is known only once
        // the window system has framed the window.
        platform::ui::showForm(w);
        QCOMPARE(w->windowTitle(), caption);
        // Catches a window placed or sized by its inside instead of its frame.
        QTRY_COMPARE(w->frameGeometry(), outer);
        QCOMPARE(w->palette().color(QPalette::Window), color);
        QCOMPARE(w->font().pixelSize(), 11);
    }

    void infoWindowHoldsOneBackButton()
    {
        AppFixture app;
        // Direct children only, so parts inside the button would not count; asking for QWidget
        // leaves out layouts and other plain objects.
        QCOMPARE(info->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>{info->Button1});
        QCOMPARE(info->Button1->font().pixelSize(), 20);
        // family() gives the name that was asked for, so this holds even where the font is not
        // installed.
        QCOMPARE(info->Button1->font().family(), QStringLiteral("Zar"));
    }

    void menuShowsItsWindow_data()
    {
        QTest::addColumn<int>("item");
        QTest::newRow("N1 add") << 1;
        QTest::newRow("N2 search") << 2;
        QTest::newRow("N3 list") << 3;
        QTest::newRow("N4 info") << 4;
    }

    // Goes through the menu bar, so the item's binding to its handler is tested along with the
    // handler.
    void menuShowsItsWindow()
    {
        QFETCH(int, item);
        AppFixture app(kEntries);
        QAction* items[] = {nullptr, mainform->N1, mainform->N2, mainform->N3, mainform->N4};
        QWidget* windows[] = {nullptr, add, search, list, info};
        clickMenu(items[item]);
        QVERIFY(windows[item]->isVisible());
        // Choosing it again while it is open brings it to the front and changes nothing.
        clickMenu(items[item]);
        QVERIFY(windows[item]->isVisible());
        QVERIFY(app.messages.texts().isEmpty());
    }

    void listCommandLiftsTheFilter()
    {
        AppFixture app(kEntries);
        platform::db::Table* table = mainform->Table1;
        // Sets the filter on the table directly, so the menu is tested without the search window.
        table->setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
        table->setFiltered(true);
        // Leaves the first row on purpose. This is entry 3, which stands at 2 in the full table,
        // so the 0 expected after the list command shows a real move to the top.
        table->moveTo(1);
        clickMenu(mainform->N2); // the search command keeps the last result
        QCOMPARE(table->recordCount(), 2);
        clickMenu(mainform->N3);
        QVERIFY(!table->filtered());
        QCOMPARE(table->recordCount(), 3);
        QCOMPARE(table->recNo(), 0);
        QVERIFY(list->isVisible());
        // The list command switches the filter off but keeps its text.
        QCOMPARE(table->filter(), QStringLiteral("family='Ahmadi'"));
    }

    void secondaryCloseOnlyHides()
    {
        AppFixture app;
        clickMenu(mainform->N4);
        QVERIFY(info->isVisible());
        // close() returns true when the window accepts. Showing it again below proves that closing
        // hid it and did not delete it.
        QVERIFY(info->close());
        QVERIFY(!info->isVisible());
        QVERIFY(mainform->isVisible());
        clickMenu(mainform->N4);
        QVERIFY(info->isVisible());
    }

    void backButtonsHide_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("add") << 1;
        QTest::newRow("list") << 3;
        QTest::newRow("search") << 2;
        QTest::newRow("info") << 4;
    }

    void backButtonsHide()
    {
        QFETCH(int, window);
        AppFixture app;
        QWidget* windows[] = {nullptr, add, search, list, info};
        // Each window names its back button differently; the order is that of the windows above.
        const char* backs[] = {nullptr, "Button2", "Button7", "Button1", "Button1"};
        platform::ui::showForm(windows[window]);
        auto* back = windows[window]->findChild<QAbstractButton*>(backs[window]);
        // Ends the test here if the name is wrong, before the null pointer is used.
        QVERIFY(back);
        QCOMPARE(back->text(), QStringLiteral("بازگشت"));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(!windows[window]->isVisible());
    }

    void closingTheMainWindowEndsTheProgram()
    {
        AppFixture app;
        // Two other windows are left open on purpose: Qt's usual rule of ending with the last
        // visible window would not end the program, so closing the main window must do it.
        clickMenu(mainform->N1);
        clickMenu(mainform->N4);
        // Queued before exec(), which blocks, so that the click arrives with the event loop
        // running; a quit asked for earlier would have no loop to end.
        QTimer::singleShot(0, [] { clickMenu(mainform->N5); });
        QTimer::singleShot(10000, [] { QApplication::exit(99); }); // a hang fails instead of blocking
        QCOMPARE(QApplication::exec(), 0);
    }

    void missingTableIsReportedAndNotCreated()
    {
        // The second argument leaves the table file out, so start-up finds nothing to open.
        AppFixture app({}, false);
        // Reported once, already by start-up, before any command is given.
        QCOMPARE(app.messages.errors().size(), 1);
        const QString error = app.messages.errors().first();
        QVERIFY2(error.startsWith(QStringLiteral("Table1: \"bank.db\" in ")), qPrintable(error));
        // The command it suggests can be copied as it stands: no full stop after it.
        QVERIFY2(error.endsWith(QStringLiteral("phonebook-db create \"") + app.table.dir() + u'"'), qPrintable(error));
        QVERIFY(!mainform->Table1->active());
        // SQLite by default creates a missing file when it opens one, which would leave an empty
        // database behind and hide the mistake.
        QVERIFY(!QFileInfo::exists(app.table.path()));
        // The program goes on: its menu still works.
        clickMenu(mainform->N3);
        QVERIFY(list->isVisible());
    }

    void errorInAMenuHandlerIsShownAndTheProgramGoesOn()
    {
        AppFixture app(kEntries);
        // Lets the database refuse a second entry with the number "1", which kEntries already
        // holds.
        app.table.exec(QStringLiteral("CREATE UNIQUE INDEX one_number ON bank(num)"));
        platform::db::Table* table = mainform->Table1;
        // The new record stays pending until something posts it, so the refusal comes later,
        // inside the menu handler.
        table->append();
        table->setFieldValue(phonebook::kNum, QStringLiteral("1")); // the file will refuse this
        clickMenu(mainform->N3); // switching the filter off tries to post it first
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors().first().contains(QStringLiteral("refused the change")),
                 qPrintable(app.messages.errors().first()));
        QVERIFY(app.messages.errors().first().endsWith(u'.'));
        QVERIFY(!list->isVisible()); // the handler ended at the error
        // Throws the pending record away. Otherwise the next list command would try to post it
        // again and meet the same refusal.
        table->cancel();
        clickMenu(mainform->N3);
        QVERIFY(list->isVisible());
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
