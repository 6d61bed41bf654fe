// The search-and-delete window, typed into and clicked as a user would.

#include "data/PhoneBook.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/AppFixture.h"
#include "testkit/TableActions.h"
#include "tests/support/UserInput.h"

#include <QScrollBar>
#include <QTest>

using namespace testing_support;

namespace {

// Each entry is here for a search: 111 and 222 share a family and differ only in the case of the
// name, 444 is named with a bare asterisk, and 666 is spelled with Arabic Yeh and Kaf. The order
// counts too, since tests compare results in it and erase by position.
const std::vector<Entry> kEntries{
    {"111", "Ali", "Karimi", "Tehran"},
    {"222", "ali", "Karimi", "Shiraz"},
    {"333", "O'Brien", "Smith", "Dublin"},
    {"444", "*", "Star", "Nowhere"},
    {"555", "Alireza", "Ahmadi", "Tehran"},
    {"666", QStringLiteral("علي"), QStringLiteral("كريمي"), QStringLiteral("تهران")},
};

// Rows run from 0 to 2, from name to family to address. The list is built on each call, so it
// reads `search` as it stands at that moment.
QLineEdit* box(int row) { return QList<QLineEdit*>{search->Edit1, search->Edit2, search->Edit3}[row]; }
QPushButton* searchButton(int row)
{
    return QList<QPushButton*>{search->Button1, search->Button2, search->Button3}[row];
}

void openSearch()
{
    platform::ui::showForm(search);
    // Focus checks and mouse clicks need a window that is really on screen, so this waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(search));
}

// Types into a row's box and starts the search as the user would.
void searchFor(int row, const QString& text, bool byEnter)
{
    QLineEdit* edit = box(row);
    edit->setFocus();
    // With the old text selected, the first typed letter replaces it. Otherwise the new text would
    // be added to what the box held.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeInto(edit, text);
    // The two triggers go to different widgets: Enter to the box itself, the click to the button
    // of the same row.
    if (byEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(searchButton(row), Qt::LeftButton);
}

void clickRow(platform::ui::DBGrid* grid, int row)
{
    // visualRect answers in viewport coordinates, so the click below is sent to the viewport and
    // not to the grid. The row has to be scrolled into view, or there is no cell to hit.
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Reads the main form's table, not a grid. Tests that care what is drawn compare viewColumn as
// well.
QStringList shownValues(const QString& field)
{
    return columnValues(*mainform->Table1, field);
}

} // namespace

// Every test builds its own AppFixture, so no filter, message or deleted entry is meant to pass
// from one to the next. Qt Test calls a slot once for each row its _data partner adds.
class SearchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void triggersSayWhatIsWrong_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("emptyText");
        QTest::addColumn<QString>("noMatchText");
        // Texts are compared letter for letter, so spelling and the spaced dots are part of the
        // check. Enter gives the same two texts in all three rows, while each button has its own
        // text for an empty box.
        QTest::newRow("Enter in Edit1") << 0 << true << "edit is empty" << "not foand";
        QTest::newRow("Button1") << 0 << false << "plz input name . . . . . . " << "not foand . . . .";
        QTest::newRow("Enter in Edit2") << 1 << true << "edit is empty" << "not foand";
        QTest::newRow("Button2") << 1 << false << "plz input family . . . . . . " << "not foand . . . .";
        QTest::newRow("Enter in Edit3") << 2 << true << "edit is empty" << "not foand";
        QTest::newRow("Button3") << 2 << false << "plz input addres . . . . . . " << "not found . . . .";
    }

    void triggersSayWhatIsWrong()
    {
        QFETCH(int, row);
        QFETCH(bool, byEnter);
        QFETCH(QString, emptyText);
        QFETCH(QString, noMatchText);
        AppFixture app(kEntries);
        openSearch();
        platform::db::Table* table = mainform->Table1;

        // An empty box: its text, and neither focus nor table change.
        if (!byEnter) {
            QTest::mouseClick(searchButton(row), Qt::LeftButton);
            QCOMPARE(app.messages.messages(), QStringList{emptyText});
            QCOMPARE(QApplication::focusWidget(), searchButton(row)); // where the click put it
        } else {
            box(row)->setFocus();
            QTest::keyClick(box(row), Qt::Key_Return);
            QCOMPARE(app.messages.messages(), QStringList{emptyText});
            QCOMPARE(QApplication::focusWidget(), box(row));
        }
        // An empty box must not become a filter that matches nothing: all six entries are still
        // there.
        QVERIFY(!table->filtered());
        QCOMPARE(table->recordCount(), int(kEntries.size()));

        // No match: its text, and the focus back in the row's box.
        app.messages.clear();
        search->Button7->setFocus();
        searchFor(row, QStringLiteral("nothing like it"), byEnter);
        QCOMPARE(app.messages.messages(), QStringList{noMatchText});
        // A click moves the focus to the button, as the empty case showed, so finding it in the
        // box means the search sent it back. After Enter it only has to have stayed.
        QCOMPARE(QApplication::focusWidget(), box(row));
        // The failed search leaves its empty result in place and does not bring back all the
        // entries.
        QVERIFY(table->isEmpty());
    }

    void searchFinds_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("found");
        // Reading the names shows both spellings, so one family search brings in 111 and 222.
        // Entry 666 stays out, because its family is in another script.
        QTest::newRow("exact family") << 1 << "Karimi" << "name" << QStringList{"Ali", "ali"};
        QTest::newRow("case-sensitive") << 0 << "ali" << "num" << QStringList{"222"};
        QTest::newRow("single quote") << 0 << "O'Brien" << "num" << QStringList{"333"};
        // A trailing asterisk asks for a prefix: "Ali*" takes Ali and Alireza, but not 222, whose
        // "ali" differs in case.
        QTest::newRow("prefix") << 0 << "Ali*" << "num" << QStringList{"111", "555"};
        // Alone, the asterisk is an ordinary character. As a prefix search with nothing before it,
        // it would list all six entries.
        QTest::newRow("lone asterisk") << 0 << "*" << "num" << QStringList{"444"};
        QTest::newRow("address") << 2 << "Tehran" << "num" << QStringList{"111", "555"};
        // Typed on a Persian keyboard (Persian Yeh and Keheh), saved with Arabic letters.
        QTest::newRow("persian letters find arabic ones")
            << 1 << QStringLiteral("کریمی") << "family" << QStringList{QStringLiteral("كريمي")};
    }

    void searchFinds()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(QStringList, found);
        AppFixture app(kEntries);
        openSearch();
        searchFor(row, text, true);
        QVERIFY(app.messages.texts().isEmpty());
        QCOMPARE(shownValues(field), found);
        QCOMPARE(mainform->Table1->recNo(), 0);
        // The grid lists the matches as they were saved, the first marked.
        const int column = QStringList{"num", "name", "family", "add"}.indexOf(field);
        // The position in the list is the grid's column: "family" gives 2. A field name missing
        // from the list would give -1.
        QCOMPARE(viewColumn(search->DBGrid1, column), found);
        QCOMPARE(search->DBGrid1->currentIndex().row(), 0);
    }

    // The second result tells the two cases apart: were the filters combined, only 111 would
    // remain, since 222 is named "ali" and fails the first search.
    void secondSearchReplacesTheFirst()
    {
        AppFixture app(kEntries);
        openSearch();
        searchFor(0, QStringLiteral("Ali"), false);
        QCOMPARE(shownValues(phonebook::kNum), QStringList{"111"});
        searchFor(1, QStringLiteral("Karimi"), false);
        QCOMPARE(shownValues(phonebook::kNum), (QStringList{"111", "222"}));
    }

    void filterStaysAfterHidingAndListFollows()
    {
        AppFixture app(kEntries);
        openSearch();
        searchFor(1, QStringLiteral("Karimi"), true);
        QTest::mouseClick(search->Button7, Qt::LeftButton);
        QVERIFY(!search->isVisible());
        // The filter belongs to the main form's table, so hiding the search window does not touch
        // it.
        QVERIFY(mainform->Table1->filtered());
        mainform->N2Click(mainform->N2); // the search command shows the last result
        QCOMPARE(shownValues(phonebook::kNum), (QStringList{"111", "222"}));
        mainform->N3Click(mainform->N3); // the list command shows everything again
        QCOMPARE(mainform->Table1->recordCount(), int(kEntries.size()));
    }

    void confirmedDeleteRemovesOnlyTheMarkedEntry()
    {
        AppFixture app(kEntries);
        openSearch();
        // This has to come before the search, because the list command drops any filter. Opening
        // the search window again then puts it back in use.
        mainform->N3Click(mainform->N3); // the list window is open beside it
        openSearch();
        searchFor(1, QStringLiteral("Karimi"), true);
        // Row 1 of the result is 222. Choosing a match other than the first shows that the delete
        // follows the mark and not the top of the list.
        clickRow(search->DBGrid1, 1); // mark the second match
        QCOMPARE(mainform->Table1->recNo(), 1);
        QVERIFY(!search->Panel1->isVisible());
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QVERIFY(search->Panel1->isVisible());
        QCOMPARE(search->Panel1->caption(), QStringLiteral("آيا مي خواهيد حذف كنيد؟"));
        QTest::mouseClick(search->Button5, Qt::LeftButton);
        QVERIFY(!search->Panel1->isVisible());
        QVERIFY(app.messages.texts().isEmpty());
        std::vector<Entry> expected = kEntries;
        expected.erase(expected.begin() + 1);
        // Checks the stored entries, not the filtered view: five must remain, among them those the
        // search was hiding.
        QCOMPARE(app.table.entries(), expected);
        QCOMPARE(shownValues(phonebook::kNum), QStringList{"111"});
        // The deleted match was the last of two, so there is no next one to move to and the mark
        // falls back from 1 to 0.
        QCOMPARE(mainform->Table1->recNo(), 0); // moved to the neighbour
        QCOMPARE(viewColumn(search->DBGrid1, 0), QStringList{"111"});
        QCOMPARE(viewColumn(list->DBGrid1, 0), QStringList{"111"}); // the list follows the search
    }

    // The question names the entry that would go to a screen reader also
    // when the grid was scrolled away from it (the grid then shows other
    // rows, and marks none).
    void theQuestionNamesTheMarkedEntryScrolledAway()
    {
        std::vector<Entry> many;
        // The counter is padded to four digits, so i = 5 gives 09120005 and all 300 numbers
        // differ.
        for (int i = 0; i < 300; ++i)
            many.push_back({QStringLiteral("0912%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("Name%1").arg(i),
                            QStringLiteral("Karimi"), QStringLiteral("City")});
        AppFixture app(many);
        openSearch();
        searchFor(1, QStringLiteral("Karimi"), true);
        platform::ui::DBGrid* grid = search->DBGrid1;
        mainform->Table1->moveTo(5);
        // The grid may learn of its records only as events are handled, so this retries until all
        // 300 are counted; scrolling to 200 needs them.
        QTRY_COMPARE(grid->recordCount(), 300);
        grid->verticalScrollBar()->setValue(200);
        // A negative row means record 5 is not among the rows the grid now shows, which is the
        // state this test needs before asking.
        QVERIFY(grid->rowOfRecord(5) < 0);
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QVERIFY(search->Panel1->isVisible());
        QVERIFY2(search->Panel1->accessibleDescription().contains(QStringLiteral("09120005")),
                 qPrintable(search->Panel1->accessibleDescription()));
        // "Name5" also begins Name50 to Name59, so it is the full number checked above that pins
        // the entry.
        QVERIFY2(search->Panel1->accessibleDescription().contains(QStringLiteral("Name5")),
                 qPrintable(search->Panel1->accessibleDescription()));
    }

    void noLeavesEverythingAndHidingDropsTheQuestion()
    {
        AppFixture app(kEntries);
        openSearch();
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QTest::mouseClick(search->Button6, Qt::LeftButton);
        QVERIFY(!search->Panel1->isVisible());
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        // The window is hidden with the question still open. Shown again, it must not offer a
        // delete asked for earlier.
        QTest::mouseClick(search->Button7, Qt::LeftButton);
        openSearch();
        QVERIFY(!search->Panel1->isVisible());
        QCOMPARE(app.table.entries(), kEntries);
    }

    void deleteOnAnEmptyResultSaysTheBankIsEmpty()
    {
        AppFixture app(kEntries);
        openSearch();
        searchFor(0, QStringLiteral("Nobody"), true);
        // Drops the "not foand" text of the search, so the comparison below sees only what the
        // delete says.
        app.messages.clear();
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QTest::mouseClick(search->Button5, Qt::LeftButton);
        QCOMPARE(app.messages.messages(), QStringList{"bank is empty . . . . "});
        QVERIFY(!search->Panel1->isVisible());
        QCOMPARE(app.table.entries(), kEntries);
    }

    void closedTableReadsAsEmpty()
    {
        AppFixture app(kEntries, true, false);
        openSearch();
        // Entry 111 would match this text, so the "not foand" answer comes from the table being
        // closed, not from the data.
        searchFor(0, QStringLiteral("Ali"), false);
        QCOMPARE(app.messages.messages(), QStringList{"not foand . . . ."});
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QTest::mouseClick(search->Button5, Qt::LeftButton);
        // The search's message is still in the list, hence last().
        QCOMPARE(app.messages.messages().last(), QStringLiteral("bank is empty . . . . "));
    }

    void failedDeleteKeepsTheQuestion()
    {
        AppFixture app(kEntries);
        // The trigger makes SQLite abort every DELETE on bank, so the confirmed delete fails in
        // the database itself and the entries stay.
        app.table.exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON bank BEGIN "
                                      "SELECT RAISE(ABORT, 'entries are kept'); END"));
        openSearch();
        QTest::mouseClick(search->Button4, Qt::LeftButton);
        QTest::mouseClick(search->Button5, Qt::LeftButton);
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors().first().startsWith(QStringLiteral("Table1: ")),
                 qPrintable(app.messages.errors().first()));
        // After a success the panel closes; after an error it stays, so the user can try again or
        // answer no.
        QVERIFY(search->Panel1->isVisible());
        QCOMPARE(app.table.entries(), kEntries);
    }

    // The user enlarges the window: the grid and the frames round it grow,
    // the search rows move with the right edge, the lower part with the
    // bottom. The first geometry is the form's.
    void theGridGrowsWithTheWindow()
    {
        AppFixture app(kEntries);
        openSearch();
        QCOMPARE(search->DBGrid1->geometry(), QRect(22, 16, 521, 169));
        QList<QWidget*> parts{search->Bevel2, search->Bevel3, search->Edit1, search->Button3,
                              search->Bevel1, search->Button4, search->Panel1, search->Button7};
        QList<QRect> given;
        for (QWidget* w : parts)
            given << w->geometry();
        search->resize(search->size() + QSize(300, 120));
        QCOMPARE(search->DBGrid1->geometry(), QRect(22, 16, 821, 289));
        // Same order as `parts`. Moving only the right and bottom edges makes Bevel2 grow both
        // ways; Bevel1 has top and bottom moved by 120, so it goes down and widens but keeps its
        // height. Panel1 only moves down.
        const QList<QRect> grown{given[0].adjusted(0, 0, 300, 120), given[1].translated(300, 0),
                                 given[2].translated(300, 0),        given[3].translated(300, 0),
                                 given[4].adjusted(0, 120, 300, 120), given[5].translated(300, 120),
                                 given[6].translated(0, 120),        given[7].translated(300, 120)};
        for (int i = 0; i < parts.size(); ++i) {
            QCOMPARE(parts[i]->geometry(), grown[i]);
            QVERIFY(search->rect().contains(parts[i]->geometry()));
        }
    }

    void windowAsTheFormGivesIt()
    {
        AppFixture app;
        openSearch();
        QCOMPARE(search->windowTitle(), QStringLiteral("search"));
        QCOMPARE(search->palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(search->Button5->parentWidget(), search->Panel1);
        // Catches the window mirrored as a whole: the grid and the question
        // stand left of the boxes and buttons, as the form places them.
        QVERIFY(search->DBGrid1->geometry().right() < search->Edit1->geometry().left());
        QVERIFY(search->Panel1->geometry().right() < search->Button7->geometry().left());
        QCOMPARE(search->Panel1->palette().color(QPalette::Window), QColor(171, 171, 171));
        QVERIFY(search->Panel1->font().bold());
        // A child widget takes its parent's font unless given its own, so the bold of Panel1 would
        // reach Button5 if the form did not set it back.
        QVERIFY(!search->Button5->font().bold());
        QCOMPARE(search->Label3->text(), QStringLiteral("بر اساس شهرت"));
        QCOMPARE(search->Edit1->font().pixelSize(), 16);
        QCOMPARE(search->Label1->font().pixelSize(), 19);
        platform::ui::DBGrid* grid = search->DBGrid1;
        QCOMPARE(grid->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(grid->dataSource(), mainform->DataSource1);
        QCOMPARE(grid->palette().color(QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(grid->fixedColor(), QColor(254, 225, 207));
        QCOMPARE(grid->font().pixelSize(), 16);
        QCOMPARE(grid->titleFont().pixelSize(), 13);
        QVERIFY(grid->titleFont().bold());
        const QList<platform::ui::GridColumn> columns = grid->columns();
        QCOMPARE(columns.size(), 4);
        QCOMPARE(columns[1].title, QStringLiteral("نام"));
        QCOMPARE(columns[3].alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // Tab order, from the grid, the first tab stop.
        QStringList order;
        QWidget* w = grid;
        // The focus chain is a ring, so the walk ends on coming back to the grid; the limit of 40
        // stops it if the tab stops never lead back. Hidden widgets are in the chain too, which is
        // why Button5 and Button6 are listed with the question closed.
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != grid && order.size() < 40);
        QCOMPARE(order, (QStringList{"DBGrid1", "Edit1", "Edit2", "Edit3", "Button1", "Button2", "Button3",
                                     "Button4", "Button5", "Button6", "Button7"}));
    }
};

QTEST_MAIN(SearchWindowTest)
#include "tst_search.moc"
