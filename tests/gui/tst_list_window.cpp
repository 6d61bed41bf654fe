// The list window: its grid as the form gives it, bound to the main window's
// data source, following every change of the table.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "data/PhoneBook.h"
#include "platform/ui/DataSetModel.h"
#include "platform/ui/ErrorHandler.h"
#include "tests/support/UserInput.h"
#include "tests/support/AppFixture.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

using namespace testing_support;

namespace {

const std::vector<Entry> kEntries{{"02188", "علي", "كريمي", "تهران"},
                                  {"04133", "سارا", "احمدي", "تبريز"},
                                  {"02537", "رضا", "احمدي", "قم"}};

void openList()
{
    clickMenu(mainform->N3);
    QVERIFY(list->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(list));
}

QStringList column(int field)
{
    return viewColumn(list->DBGrid1, field);
}

} // namespace

class ListWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The window's caption, place and size are checked with the other
    // windows' in tst_shell; positions inside it are the form's business.
    void gridAndButtonAsTheFormGivesThem()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = list->DBGrid1;
        QCOMPARE(grid->dataSource(), mainform->DataSource1);
        // Catches the form's colour put on the wrong palette role.
        QCOMPARE(grid->palette().color(QPalette::Base), QColor(254, 225, 207));
        QCOMPARE(grid->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(grid->font().pixelSize(), 11);

        // Catches a column text the grid parses wrongly (widths: tst_grid).
        const QStringList titles{"شماره تلفن", "نام", "نام خانوادگي", "آدرس"};
        const QStringList fields{"Num", "Name", "Family", "Add"};
        QCOMPARE(grid->model()->columnCount(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(grid->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
            QCOMPARE(grid->columns()[i].field, fields[i]);
        }
        const QFont titleFont = grid->titleFont();
        QCOMPARE(titleFont.family(), QStringLiteral("Yagut"));
        QCOMPARE(titleFont.pixelSize(), 13);
        QVERIFY(titleFont.bold());

        QCOMPARE(list->Button1->text(), QStringLiteral("بازگشت"));
        QCOMPARE(list->Button1->font().family(), QStringLiteral("Zar"));
        QCOMPARE(list->Button1->font().pixelSize(), 16);
        // Catches the window mirrored as a whole: the button stays below the grid.
        QVERIFY(list->Button1->geometry().top() > grid->geometry().bottom());

        openList();
        // Catches right-to-left mirroring lost: the first column stands at
        // the right edge, next to the indicator column.
        QCOMPARE(grid->layoutDirection(), Qt::RightToLeft);
        QVERIFY(grid->verticalHeader()->geometry().left() > grid->viewport()->geometry().right());
        QVERIFY(grid->columnViewportPosition(0) > grid->columnViewportPosition(3));
        // Focus: the grid first, then the back button.
        QCOMPARE(focused(), grid);
        QWidget* next = grid->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, list->Button1);
    }

    void showsEveryEntryTheTableAdmits()
    {
        AppFixture app(kEntries);
        openList();
        QCOMPARE(column(0), (QStringList{"02188", "04133", "02537"}));
        QCOMPARE(column(3), (QStringList{"تهران", "تبريز", "قم"}));
        QCOMPARE(list->DBGrid1->currentIndex().row(), 0);
    }

    void aSaveShowsAtOnce()
    {
        AppFixture app(kEntries);
        openList();
        clickMenu(mainform->N1);
        QVERIFY(QTest::qWaitForWindowActive(add));
        for (const QString& text : {QStringLiteral("09121234567"), QStringLiteral("مينا"),
                                    QStringLiteral("رستمي"), QStringLiteral("شيراز")}) {
            type(text);
            press(Qt::Key_Return);
        }
        press(Qt::Key_Return);
        QVERIFY(list->isVisible());
        QCOMPARE(column(0).size(), 4);
        QCOMPARE(column(0).last(), QStringLiteral("09121234567"));
        QCOMPARE(column(1).last(), QStringLiteral("مينا"));
        QCOMPARE(list->DBGrid1->currentIndex().row(), 3); // the saved entry is the current one
    }

    void aSearchNarrowsItAndTheListCommandWidensIt()
    {
        AppFixture app(kEntries);
        openList();
        platform::db::Table* table = mainform->Table1;
        table->setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("احمدي")));
        table->setFiltered(true);
        QCOMPARE(column(1), (QStringList{"سارا", "رضا"}));
        clickMenu(mainform->N3);
        QCOMPARE(column(1), (QStringList{"علي", "سارا", "رضا"}));
    }

    // The data source edits by itself: typing into a cell puts the table into
    // edit state, with no command to start editing first.
    void typingIntoACellEditsTheEntry()
    {
        AppFixture app(kEntries);
        openList();
        clickCell(list->DBGrid1, 1, 1);
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Browse);
        type("x");
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Edit);
        QCOMPARE(mainform->Table1->recNo(), 1);
    }

    // A change typed into a cell and not yet written when the program is
    // closed is posted, as leaving its row would post it; a post that fails is
    // shown and the program stays open with the change still pending.
    void closingWritesAPendingChange_data()
    {
        QTest::addColumn<bool>("editorOpen"); // the cell's editor still open, or its text in the record
        QTest::addColumn<bool>("refused");    // the file refuses the change
        QTest::newRow("editor open") << true << false;
        QTest::newRow("cell left, row not") << false << false;
        QTest::newRow("refused: stays open") << true << true;
    }

    void closingWritesAPendingChange()
    {
        QFETCH(bool, editorOpen);
        QFETCH(bool, refused);
        AppFixture app(kEntries);
        if (refused)
            app.table.exec(QStringLiteral("CREATE TRIGGER keep BEFORE UPDATE ON bank BEGIN "
                                          "SELECT RAISE(ABORT, 'entries are kept'); END"));
        openList();
        clickCell(list->DBGrid1, 1, 3);
        press(Qt::Key_F2);
        press(Qt::Key_End);
        type("، بازار");
        if (!editorOpen)
            press(Qt::Key_Return);
        QCOMPARE(mainform->close(), !refused);
        QCOMPARE(app.messages.errors().size(), refused ? 1 : 0);
        QCOMPARE(mainform->isVisible(), refused);
        QCOMPARE(app.table.entries()[1].add, refused ? QStringLiteral("تبريز") : QStringLiteral("تبريز، بازار"));
        if (refused) {
            QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Edit);
            QCOMPARE(mainform->Table1->fieldValue(phonebook::kAdd), QStringLiteral("تبريز، بازار"));
        }
    }

    // A change typed into a cell of a one-entry list, the cell's editor still
    // open (Down would save it and start a new record at the end), and the
    // menu bar is clicked while the list window keeps the keyboard (a click on another window's menu bar
    // need not take the focus from the editor). The command puts the
    // editor's text into the record and posts it, as a save or a search
    // would; a post the file refuses is shown, the change still pending.
    void aCommandPostsWhatIsTypedInAnOpenCell_data()
    {
        QTest::addColumn<bool>("newRow");  // Insert and typed, or F2 on the entry
        QTest::addColumn<bool>("refused"); // the file refuses the change
        QTest::newRow("edited, list command") << false << false;
        QTest::newRow("new row, list command") << true << false;
        QTest::newRow("edited, refused") << false << true;
        QTest::newRow("new row, refused") << true << true;
    }

    void aCommandPostsWhatIsTypedInAnOpenCell()
    {
        QFETCH(bool, newRow);
        QFETCH(bool, refused);
        const std::vector<Entry> one{kEntries[0]};
        AppFixture app(one);
        if (refused)
            app.table.exec(QStringLiteral("CREATE TRIGGER keep BEFORE %1 ON bank BEGIN "
                                          "SELECT RAISE(ABORT, 'entries are kept'); END")
                               .arg(newRow ? "INSERT" : "UPDATE"));
        openList();
        platform::ui::DBGrid* grid = list->DBGrid1;
        clickCell(grid, 0, 1);
        if (newRow) {
            press(Qt::Key_Insert);
            type("PreEDIT");
        } else {
            press(Qt::Key_F2);
            press(Qt::Key_End);
            type("PreEDIT");
        }
        QVERIFY(grid->indexWidget(grid->currentIndex())); // still being typed into
        clickMenu(mainform->N3);
        const QString typed = newRow ? QStringLiteral("PreEDIT") : kEntries[0].name + QStringLiteral("PreEDIT");
        std::vector<Entry> want = one;
        if (!refused) {
            if (newRow)
                want.push_back({QString(), typed, QString(), QString()});
            else
                want[0].name = typed;
        }
        QCOMPARE(app.table.entries(), want);
        QCOMPARE(app.messages.errors().size(), refused ? 1 : 0);
        QCOMPARE(viewColumn(grid, 1).last(), typed);
        QCOMPARE(mainform->Table1->state(), refused ? newRow ? platform::db::Table::State::Insert
                                                             : platform::db::Table::State::Edit
                                                    : platform::db::Table::State::Browse);
    }

    // A new row nobody typed into is dropped, and the program closes.
    void closingDropsAnUntouchedNewRow()
    {
        AppFixture app(kEntries);
        openList();
        clickCell(list->DBGrid1, 0, 0);
        press(Qt::Key_Insert);
        QVERIFY(mainform->close());
        QVERIFY(app.messages.texts().isEmpty());
        QCOMPARE(app.table.entries(), kEntries);
    }

    void aCellEditGoesIntoTheFile()
    {
        AppFixture app(kEntries);
        openList();
        clickCell(list->DBGrid1, 1, 3);
        press(Qt::Key_F2);
        press(Qt::Key_End);
        type("، بازار");
        press(Qt::Key_Return);
        press(Qt::Key_Down);
        QCOMPARE(app.table.entries()[1].add, QStringLiteral("تبريز، بازار"));
        QVERIFY(app.messages.texts().isEmpty());
    }

    // The file cut short under the running program: a cell that cannot be
    // read says so once, and typing into the grid afterwards shows the error
    // and leaves the program running, no editor started on a record the table
    // could not take into edit.
    void aFileCutShortIsReportedAndTypingDoesNotCrash()
    {
        std::vector<Entry> many;
        for (int i = 0; i < 3000; ++i)
            many.push_back({QString::number(i), QStringLiteral("name %1").arg(i), QStringLiteral("family"),
                            QStringLiteral("address %1").arg(i)});
        AppFixture app(many, true, false);
        app.table.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        platform::ui::guarded([] { mainform->Table1->open(); });
        openList();
        QVERIFY(app.messages.texts().isEmpty());
        platform::ui::DBGrid* grid = list->DBGrid1;
        // Every row listed before the file is cut (the grid scrolls over the
        // rows listed so far).
        QTRY_COMPARE(grid->dataSetModel()->totalRows(), grid->recordCount());
        QVERIFY(QFile::resize(app.table.path(), 16384));
        grid->verticalScrollBar()->setValue(2500); // the grid's window onto entry 2500 on
        QTest::qWait(50); // painted: the cells there are read
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors()[0].contains(QStringLiteral("damaged")), qPrintable(app.messages.errors()[0]));
        QVERIFY(grid->rowOfRecord(2500) >= 0);
        clickCell(grid, grid->rowOfRecord(2500), 1);
        app.messages.showStandInWindows();
        auto editorOpen = [grid] { return grid->indexWidget(grid->currentIndex()) != nullptr; };
        // Typed into the cell: the table cannot take the record into edit,
        // and no editor starts.
        type("x");
        QCOMPARE(app.messages.errors().size(), 2);
        QVERIFY(!editorOpen());
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Browse);
        // An editor opened first (F2), then typed into: it closes, and the
        // error follows.
        list->activateWindow(); // back from the box
        QVERIFY(QTest::qWaitForWindowActive(list));
        grid->setFocus();
        press(Qt::Key_F2);
        QVERIFY(editorOpen());
        type("y");
        QTRY_COMPARE(app.messages.errors().size(), 3);
        QVERIFY(!editorOpen());
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Browse);
        QVERIFY(mainform->isVisible());
    }

    // The user enlarges the window: the grid grows with it, and the back
    // button stays under it, in the middle. The first geometry is the form's.
    void theGridGrowsWithTheWindow()
    {
        AppFixture app(kEntries);
        openList();
        platform::ui::DBGrid* grid = list->DBGrid1;
        QCOMPARE(grid->geometry(), QRect(0, 0, 681, 177));
        const QRect button = list->Button1->geometry();
        list->resize(list->size() + QSize(200, 100));
        QCOMPARE(grid->geometry(), QRect(0, 0, 881, 277));
        QCOMPARE(list->Button1->geometry(), button.translated(100, 100));
        QVERIFY(list->rect().contains(list->Button1->geometry()));
        list->resize(list->size() - QSize(200, 100));
        QCOMPARE(grid->geometry(), QRect(0, 0, 681, 177));
        QCOMPARE(list->Button1->geometry(), button);
    }

    // A cell too narrow for its value shows all of it as a tooltip, so a
    // long number can be read; a cell that shows its value whole shows none.
    void aCutCellShowsItsWholeTextAsATooltip()
    {
        const QString number = QStringLiteral("00989121234567");
        AppFixture app({{number, "علي", "كريمي", "تهران"}});
        openList();
        platform::ui::DBGrid* grid = list->DBGrid1;
        grid->horizontalHeader()->resizeSection(0, 40);
        auto tipAt = [grid](int column) {
            QToolTip::hideText(); // it goes a moment later
            QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            const QPoint at = grid->visualRect(grid->model()->index(0, column)).center();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(0), number);
        QCOMPARE(tipAt(1), QString());
        grid->horizontalHeader()->resizeSection(0, 300);
        QCOMPARE(tipAt(0), QString());
    }

    void hidingLeavesTheTableAlone_data()
    {
        QTest::addColumn<bool>("byCloseButton");
        QTest::newRow("back button") << false;
        QTest::newRow("title-bar close") << true;
    }

    void hidingLeavesTheTableAlone()
    {
        QFETCH(bool, byCloseButton);
        AppFixture app(kEntries);
        openList();
        clickCell(list->DBGrid1, 2, 0);
        if (byCloseButton)
            list->close();
        else
            click(list->Button1);
        QVERIFY(!list->isVisible());
        QCOMPARE(mainform->Table1->recNo(), 2);
        QCOMPARE(mainform->Table1->recordCount(), 3);
    }

    // A search that finds more rows than are listed at once shows its first
    // matches without waiting for the rest: the search window's count for a
    // screen reader comes once the table has listed them all.
    void aWideSearchShowsItsFirstMatchesBeforeTheRest()
    {
        std::vector<Entry> many;
        for (int i = 0; i < 5000; ++i) // more than a search lists whole at once
            many.push_back({QString::number(i), QStringLiteral("name %1").arg(i), QStringLiteral("Karimi"),
                            QStringLiteral("address %1").arg(i)});
        AppFixture app(many);
        QTRY_VERIFY(!mainform->Table1->listingBehind()); // nothing listed behind at start-up
        search->show();
        search->Edit2->setText(QStringLiteral("Karimi"));
        QChar enter(13);
        search->Edit2KeyPress(search->Edit2, enter);
        QVERIFY(app.messages.texts().isEmpty());
        QVERIFY(!mainform->Table1->isEmpty());
        QVERIFY(!mainform->Table1->listingComplete()); // the handler did not wait for every match
        QTRY_VERIFY(mainform->Table1->listingComplete());
        QCOMPARE(mainform->Table1->recordCount(), 5000);
    }
};

QTEST_MAIN(ListWindowTest)
#include "tst_list_window.moc"
