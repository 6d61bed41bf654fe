// Every window without a mouse: the menu bar by Alt or F10 and the arrow
// keys, Ctrl+Tab out of a grid, Escape as the back button, and the search
// window's delete question answered from the keyboard.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "tests/support/UserInput.h"
#include "tests/support/AppFixture.h"

#include <QMenuBar>
#include <QTest>

using namespace testing_support;

namespace {

const std::vector<Entry> kEntries{{"111", "Ali", "Karimi", "Tehran"},
                                  {"222", "Sara", "Ahmadi", "Tabriz"},
                                  {"333", "Reza", "Karimi", "Qom"},
                                  {"444", "Mina", "Karimi", "Shiraz"}};

void activate(QWidget* window)
{
    platform::ui::showForm(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Alt pressed and released alone, as the keyboard sends it.
void tapAlt(QWidget* target)
{
    QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    settle();
}

QWidget* windowNamed(const QString& name)
{
    for (QWidget* window : {static_cast<QWidget*>(mainform), static_cast<QWidget*>(add), static_cast<QWidget*>(list),
                            static_cast<QWidget*>(search), static_cast<QWidget*>(info)})
        if (window->objectName() == name)
            return window;
    return nullptr;
}

QString objectNameOf(const QWidget* widget)
{
    return widget ? widget->objectName() : QStringLiteral("(none)");
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void menuBarByKeyboard_data()
    {
        QTest::addColumn<bool>("byAlt");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("window");
        // The bar reads from right to left, so Left moves on to the next item.
        QTest::newRow("Alt, add") << true << 0 << "Tadd";
        QTest::newRow("F10, search") << false << 1 << "Tsearch";
        QTest::newRow("Alt, list") << true << 2 << "Tlist";
        QTest::newRow("F10, information") << false << 3 << "Tinfo";
    }

    void menuBarByKeyboard()
    {
        QFETCH(bool, byAlt);
        QFETCH(int, steps);
        QFETCH(QString, window);
        AppFixture app(kEntries);
        activate(mainform);
        QMenuBar* bar = mainform->MainMenu1;
        if (byAlt)
            tapAlt(mainform);
        else
            QTest::keyClick(mainform, Qt::Key_F10);
        settle();
        QCOMPARE(bar->activeAction(), mainform->N1);
        QVERIFY(bar->hasFocus());
        for (int i = 0; i < steps; ++i)
            press(Qt::Key_Left);
        press(Qt::Key_Right);
        press(Qt::Key_Left); // and back
        QCOMPARE(bar->activeAction(), bar->actions().at(steps));
        press(Qt::Key_Return);
        QVERIFY(windowNamed(window)->isVisible());
        QCOMPARE(bar->activeAction(), nullptr);
    }

    void escapeLeavesTheMenuBarAndF10TogglesIt()
    {
        AppFixture app;
        activate(mainform);
        QMenuBar* bar = mainform->MainMenu1;
        QTest::keyClick(mainform, Qt::Key_F10);
        QCOMPARE(bar->activeAction(), mainform->N1);
        press(Qt::Key_Escape);
        QCOMPARE(bar->activeAction(), nullptr);
        QTest::keyClick(bar, Qt::Key_F10);
        QCOMPARE(bar->activeAction(), mainform->N1);
        QTest::keyClick(bar, Qt::Key_F10);
        QCOMPARE(bar->activeAction(), nullptr);
        QVERIFY(!add->isVisible() && !search->isVisible() && !list->isVisible() && !info->isVisible());
    }

    void escapeDoesWhatTheBackButtonDoes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        QTest::newRow("add, in a box") << "Tadd" << "Edit3";
        QTest::newRow("add, on a button") << "Tadd" << "Button1";
        QTest::newRow("list, in the grid") << "Tlist" << "DBGrid1";
        QTest::newRow("search, in a box") << "Tsearch" << "Edit2";
        QTest::newRow("search, in the grid") << "Tsearch" << "DBGrid1";
        QTest::newRow("information") << "Tinfo" << "Button1";
    }

    void escapeDoesWhatTheBackButtonDoes()
    {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        AppFixture app(kEntries);
        QWidget* form = windowNamed(window);
        QVERIFY(form);
        activate(form);
        auto* control = form->findChild<QWidget*>(focus);
        QVERIFY(control);
        control->setFocus();
        if (qobject_cast<QLineEdit*>(control))
            type(QStringLiteral("kept"));
        press(Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QCOMPARE(app.table.entries(), kEntries);
        if (auto* box = qobject_cast<QLineEdit*>(control))
            QCOMPARE(box->text(), QStringLiteral("kept")); // hidden as by the back button, boxes kept
    }

    void escapeInAGridGivesUpTheEditFirst()
    {
        AppFixture app(kEntries);
        mainform->N3Click(mainform->N3);
        QVERIFY(QTest::qWaitForWindowActive(list));
        clickCell(list->DBGrid1, 1, 1);
        type(QStringLiteral("Zed"));
        press(Qt::Key_Return); // into the record: an edit is pending
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Edit);
        press(Qt::Key_Escape);
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Browse);
        QVERIFY(list->isVisible());
        press(Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QCOMPARE(app.table.entries(), kEntries);
    }

    void ctrlTabTakesTheFocusOutOfAGrid_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        QTest::newRow("list") << "Tlist" << "Button1" << "Button1";
        QTest::newRow("search") << "Tsearch" << "Edit1" << "Button7";
    }

    void ctrlTabTakesTheFocusOutOfAGrid()
    {
        QFETCH(QString, window);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        AppFixture app(kEntries);
        QWidget* form = windowNamed(window);
        auto* grid = form->findChild<platform::ui::DBGrid*>(QStringLiteral("DBGrid1"));
        activate(form);
        clickCell(grid, 1, 0);

        // Tab stays in the grid, from cell to cell, and keeps the row.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), grid);
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(objectNameOf(focused()), next);
        QCOMPARE(mainform->Table1->recNo(), 1);

        grid->setFocus();
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(objectNameOf(focused()), previous);
        QCOMPARE(mainform->Table1->recNo(), 1);

        // From a cell being typed into: what was typed goes into the record.
        clickCell(grid, 2, 1);
        type(QStringLiteral("Zed"));
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(objectNameOf(focused()), next);
        QCOMPARE(mainform->Table1->recNo(), 2);
        QCOMPARE(mainform->Table1->fieldValue(QStringLiteral("name")), QStringLiteral("Zed"));
    }

    // Tried as a new user would: mark an entry, press the delete button, then
    // Tab to look for yes. The mark stays where it was, and yes deletes the
    // entry that was marked when the question was asked.
    void deleteQuestionAnsweredFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<bool>("clickFocus");
        QTest::addColumn<bool>("yes");
        QTest::newRow("delete clicked, yes") << true << true << true;
        QTest::newRow("delete clicked, no") << true << true << false;
        // Where the style's buttons take no focus from a click, the focus
        // stays in the grid when the delete button is clicked.
        QTest::newRow("delete clicked, no click focus, yes") << true << false << true;
        QTest::newRow("keyboard only, yes") << false << true << true;
        QTest::newRow("keyboard only, no") << false << true << false;
    }

    void deleteQuestionAnsweredFromTheKeyboard()
    {
        QFETCH(bool, byMouse);
        QFETCH(bool, clickFocus);
        QFETCH(bool, yes);
        AppFixture app(kEntries);
        if (!clickFocus)
            search->Button4->setFocusPolicy(Qt::TabFocus);
        activate(search);
        search->Edit2->setFocus();
        type(QStringLiteral("Karimi"));
        press(Qt::Key_Return);
        QCOMPARE(mainform->Table1->recordCount(), 3);

        if (byMouse) {
            clickCell(search->DBGrid1, 1, 0);
            click(search->Button4);
        } else {
            search->DBGrid1->setFocus();
            press(Qt::Key_Down); // the mark on the second match
            press(Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(focused(), search->Edit1);
            for (int i = 0; i < 6; ++i) // Edit2, Edit3, the three search buttons, delete
                press(Qt::Key_Tab);
            QCOMPARE(focused(), search->Button4);
            press(Qt::Key_Space);
        }
        QCOMPARE(mainform->Table1->recNo(), 1);
        QVERIFY(search->Panel1->isVisible());
        QCOMPARE(focused(), search->Panel1); // where a screen reader reads the question

        press(Qt::Key_Tab);
        QCOMPARE(focused(), search->Button5);
        QCOMPARE(mainform->Table1->recNo(), 1);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), search->Button6);
        if (yes)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(mainform->Table1->recNo(), 1);
        press(Qt::Key_Return);

        QVERIFY(!search->Panel1->isVisible());
        QCOMPARE(focused(), search->Button4); // back where the question was asked from
        std::vector<Entry> expected = kEntries;
        if (yes)
            expected.erase(expected.begin() + 2); // Reza, the second Karimi
        QCOMPARE(app.table.entries(), expected);
        QVERIFY(app.messages.texts().isEmpty());
    }

    // The question is about the entry marked when it was asked: moving the
    // mark takes it back, so yes can never delete another entry.
    void movingTheMarkWithdrawsTheQuestion()
    {
        AppFixture app(kEntries);
        activate(search);
        clickCell(search->DBGrid1, 1, 0);
        click(search->Button4);
        QVERIFY(search->Panel1->isVisible());
        clickCell(search->DBGrid1, 2, 0);
        QVERIFY(!search->Panel1->isVisible());
        QCOMPARE(app.table.entries(), kEntries);

        // A search made meanwhile takes it back too.
        click(search->Button4);
        QVERIFY(search->Panel1->isVisible());
        search->Edit1->setFocus();
        type(QStringLiteral("Mina"));
        press(Qt::Key_Return);
        QVERIFY(!search->Panel1->isVisible());

        // Typing into the marked entry's cell moves nothing: the question stays.
        clickCell(search->DBGrid1, 0, 2);
        click(search->Button4);
        search->DBGrid1->setFocus();
        type(QStringLiteral("X"));
        press(Qt::Key_Return);
        QVERIFY(search->Panel1->isVisible());
        QTest::mouseClick(search->Button5, Qt::LeftButton);
        settle();
        QCOMPARE(app.table.entries(), (std::vector<Entry>(kEntries.begin(), kEntries.begin() + 3)));
    }

    void escapeWhileTheQuestionShowsDeletesNothing()
    {
        AppFixture app(kEntries);
        activate(search);
        clickCell(search->DBGrid1, 1, 0);
        click(search->Button4);
        press(Qt::Key_Escape);
        QVERIFY(!search->isVisible());
        activate(search);
        QVERIFY(!search->Panel1->isVisible());
        // The question had the focus and is gone: the focus is on the delete
        // button that asked it, not passed on to the back button, where
        // Enter would close the window again.
        QCOMPARE(search->focusWidget(), search->Button4);
        QCOMPARE(app.table.entries(), kEntries);
    }

    // The whole road without a mouse: add an entry, see it listed, find it
    // and delete it.
    void everyWindowWithoutAMouse()
    {
        AppFixture app;
        activate(mainform);
        QTest::keyClick(mainform, Qt::Key_F10);
        press(Qt::Key_Return);
        QVERIFY(QTest::qWaitForWindowActive(add));
        QCOMPARE(focused(), add->Edit1);
        for (const QString& text : {QStringLiteral("0912"), QStringLiteral("Nasrin"), QStringLiteral("Sadeghi"),
                                    QStringLiteral("Karaj")}) {
            type(text);
            press(Qt::Key_Return);
        }
        QCOMPARE(focused(), add->Button1);
        press(Qt::Key_Return);
        QCOMPARE(app.messages.messages(), QStringList{QStringLiteral("شماره جديد ذخيره شد")});
        press(Qt::Key_Escape);
        QVERIFY(!add->isVisible());

        activate(mainform);
        tapAlt(mainform);
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        press(Qt::Key_Return);
        QVERIFY(QTest::qWaitForWindowActive(list));
        QCOMPARE(focused(), list->DBGrid1);
        QCOMPARE(list->DBGrid1->model()->index(0, 1).data().toString(), QStringLiteral("Nasrin"));
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(focused(), list->Button1);
        press(Qt::Key_Space);
        QVERIFY(!list->isVisible());

        activate(mainform);
        QTest::keyClick(mainform, Qt::Key_F10);
        press(Qt::Key_Left);
        press(Qt::Key_Return);
        QVERIFY(QTest::qWaitForWindowActive(search));
        QCOMPARE(focused(), search->DBGrid1);
        press(Qt::Key_Tab, Qt::ControlModifier);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), search->Edit2);
        type(QStringLiteral("Sadeghi"));
        press(Qt::Key_Return);
        for (int i = 0; i < 5; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focused(), search->Button4);
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        QVERIFY(app.table.entries().empty());
        press(Qt::Key_Escape);
        QVERIFY(!search->isVisible());
    }
};

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
