// What a screen reader is told while the grids are used from the keyboard:
// the events Qt hands to the desktop's accessibility bus (focus, names,
// values, a table cell's place, notifications shown), caught as they are sent.
// A new record started by Down, the cell editor named by its column, every
// focus move reported, outcomes told without a box, cells with their place.

#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/MessageBox.h"
#include "testkit/Xvfb.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/AppFixture.h"
#include "tests/support/SecretService.h"
#include "tests/support/UserInput.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <limits>
#include <cstdlib>

using namespace testing_support;

namespace {

const std::vector<Entry> kEntries{{"02188", "علي", "كريمي", "تهران"},
                                  {"04133", "سارا", "احمدي", "تبريز"},
                                  {"05111", "رضا", "احمدي", "مشهد"},
                                  {"07122", "مينا", "رحيمي", "شيراز"}};

const QStringList kTitles{QStringLiteral("شماره تلفن"), QStringLiteral("نام"), QStringLiteral("نام خانوادگي"),
                          QStringLiteral("آدرس")};

QString field(const Entry& e, int column)
{
    return QStringList{e.num, e.name, e.family, e.add}[column];
}

void activate(QWidget* window)
{
    platform::ui::showForm(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The list window on its grid, the mark on `row`, first column.
platform::ui::DBGrid* listGridAt(int row)
{
    mainform->N3Click(mainform->N3);
    activate(list);
    platform::ui::DBGrid* grid = list->DBGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, 0));
    settle();
    return grid;
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString describe(const AccessibleEventRecord& e)
{
    return QStringLiteral("role %1 name \"%2\" value \"%3\" at %4,%5 of %6")
        .arg(int(e.role))
        .arg(e.name, e.value)
        .arg(e.row)
        .arg(e.column)
        .arg(e.rowCount);
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    // Insert is a screen reader's own key in its usual layout; Down on the
    // last row starts a new record too, and an untouched one is still dropped.
    void downOnTheLastRowStartsANewRecord()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = listGridAt(3);
        platform::db::Table* table = mainform->Table1;
        QVERIFY(grid->accessibleDescription().contains(QStringLiteral("Insert")));
        QVERIFY(grid->accessibleDescription().contains(QStringLiteral("Down")));

        AccessibleEvents events;
        press(Qt::Key_Down);
        QCOMPARE(table->state(), platform::db::Table::State::Insert);
        QCOMPARE(events.announcements(), QStringList{QStringLiteral("New record")});
        QCOMPARE(grid->model()->rowCount(), 5);
        QCOMPARE(grid->currentIndex().row(), 4);
        press(Qt::Key_Down); // an untouched new row starts no other
        QCOMPARE(grid->model()->rowCount(), 5);
        press(Qt::Key_Tab, Qt::ControlModifier); // leaving the grid drops it
        QCOMPARE(table->state(), platform::db::Table::State::Browse);
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(app.table.entries(), kEntries);

        // Typed into, it is saved by the next Down, which starts another.
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(3, 0));
        press(Qt::Key_Down);
        type(QStringLiteral("09121"));
        events.clear();
        press(Qt::Key_Down);
        QCOMPARE(events.announcements(), QStringList{QStringLiteral("Saved; New record")});
        QVERIFY2(app.messages.texts().isEmpty(), qPrintable(app.messages.texts().join(u'\n')));
        QCOMPARE(app.table.entries().size(), std::size_t(5));
        QCOMPARE(app.table.entries().back().num, QStringLiteral("09121"));
        QCOMPARE(table->state(), platform::db::Table::State::Insert);
        QCOMPARE(grid->currentIndex().row(), 5);
        press(Qt::Key_Escape);
        QCOMPARE(grid->model()->rowCount(), 5);
        QVERIFY(app.messages.texts().isEmpty());
    }

    // The editor is read as its cell: by the column's title, with the value,
    // found under the cell in the window's tree; Tab to the next cell while
    // typing reports the editor there.
    void cellEditorSpeaksLikeItsCell()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = listGridAt(1);
        AccessibleEvents events;
        press(Qt::Key_Left); // right to left: the next column
        press(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(focused());
        QVERIFY(editor);
        AccessibleEventRecord focus = events.lastFocus();
        QCOMPARE(focus.role, QAccessible::EditableText);
        QCOMPARE(focus.name, kTitles[1]);
        QCOMPARE(focus.value, field(kEntries[1], 1));

        // In the tree: the grid's cell holds the editor, and the editor's
        // parent is that cell, inside the grid.
        QAccessibleInterface* table = accessible(grid);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 1);
        QVERIFY(cell);
        QCOMPARE(cell->childCount(), 1);
        QCOMPARE(cell->child(0)->object(), editor);
        QAccessibleInterface* up = accessible(editor)->parent();
        QVERIFY(up);
        QCOMPARE(up->role(), QAccessible::Cell);
        QCOMPARE(up->parent()->object(), grid);
        QCOMPARE(table->indexOfChild(up), table->indexOfChild(cell));
        QVERIFY(table->focusChild());

        events.clear();
        press(Qt::Key_Tab);
        settle();
        focus = events.lastFocus();
        QCOMPARE(focus.role, QAccessible::EditableText);
        QCOMPARE(focus.name, kTitles[2]);
        QCOMPARE(focus.value, field(kEntries[1], 2));
        // Before the editor took the focus its caret was never reported to
        // move: a screen reader following the caret would be in the editor
        // before the focus came, and say nothing of it.
        for (const AccessibleEventRecord& e : events.events()) {
            if (e.type == QAccessible::Focus)
                break;
            QVERIFY2(e.type != QAccessible::TextCaretMoved, qPrintable(describe(e)));
        }
    }

    // An empty cell's editor, the first of a new row, named the same way and
    // holding no less than any other. (Its caret is reported to move as Qt
    // opens it, all of nothing selected; Orca, following that caret, reads
    // nothing as it takes the focus: the column's title is heard as the
    // cell is reached.)
    void anEmptyCellsEditorIsNamedByItsColumn()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = listGridAt(3);
        press(Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), 4);
        AccessibleEvents events;
        press(Qt::Key_F2);
        settle();
        auto* editor = qobject_cast<QLineEdit*>(focused());
        QVERIFY(editor);
        QCOMPARE(events.lastFocus().name, kTitles[0]);
        QCOMPARE(editor->maxLength(), std::numeric_limits<int>::max());
    }

    // Return ends the edit: the cell is reported again, with the new value.
    void endingAnEditReportsTheCellWithItsNewValue()
    {
        AppFixture app(kEntries);
        listGridAt(2);
        AccessibleEvents events;
        press(Qt::Key_F2);
        QVERIFY(qobject_cast<QLineEdit*>(focused()));
        QTest::keyClick(focused(), Qt::Key_End);
        type(QStringLiteral("9"));
        events.clear();
        press(Qt::Key_Return);
        settle(); // the editor is closed once the key press is over
        settle();
        const AccessibleEventRecord focus = events.lastFocus();
        QVERIFY2(focus.role == QAccessible::Cell, qPrintable(describe(focus)));
        QCOMPARE(focus.name, kEntries[2].num + u'9');
        QCOMPARE(focus.row, 2);
        QCOMPARE(focus.column, 0);
    }

    // Tab from the last cell of a new row saves it and goes on to a new row
    // at the end, never back to the first row with its editor open.
    void tabFromTheLastCellOfANewRowStaysAtTheEnd()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = listGridAt(0);
        press(Qt::Key_Insert);
        for (const QString& value : {QStringLiteral("0912"), QStringLiteral("نيما"), QStringLiteral("نوري")}) {
            type(value);
            press(Qt::Key_Tab);
        }
        type(QStringLiteral("قم"));
        press(Qt::Key_Tab);
        QCOMPARE(app.table.entries().size(), std::size_t(5));
        QCOMPARE(app.table.entries().back(), (Entry{"0912", "نيما", "نوري", "قم"}));
        QVERIFY(grid->currentIndex().row() != 0);
        QCOMPARE(grid->currentIndex().row(), grid->model()->rowCount() - 1);
        QCOMPARE(grid->currentIndex().column(), 0);
    }

    // Moves the grid makes itself, and a grid taking the focus: the object
    // that has the focus is reported, a grid by its marked cell.
    void everyFocusMoveIsReported_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("Ctrl+Tab out of the search grid") << "search Ctrl+Tab" << int(QAccessible::EditableText)
                                                       << QStringLiteral("بر اساس نام");
        QTest::newRow("Ctrl+Tab out of an editor") << "search editor Ctrl+Tab" << int(QAccessible::EditableText)
                                                 << QStringLiteral("بر اساس نام");
        QTest::newRow("Ctrl+Shift+Tab to the list's back button")
            << "list Ctrl+Shift+Tab" << int(QAccessible::Button) << QStringLiteral("بازگشت");
        QTest::newRow("back to the list's grid") << "list Tab back" << int(QAccessible::Cell) << field(kEntries[1], 0);
        QTest::newRow("the list window opened") << "list opened" << int(QAccessible::Cell) << field(kEntries[0], 0);
        QTest::newRow("the search window opened") << "search opened" << int(QAccessible::Cell) << field(kEntries[0], 0);
        QTest::newRow("a search narrows the grid") << "search in grid" << int(QAccessible::Cell)
                                                 << field(kEntries[1], 0);
    }

    void everyFocusMoveIsReported()
    {
        QFETCH(QString, move);
        QFETCH(int, role);
        QFETCH(QString, name);
        AppFixture app(kEntries);
        AccessibleEvents events;
        if (move == u"search Ctrl+Tab" || move == u"search editor Ctrl+Tab") {
            activate(search);
            search->DBGrid1->setFocus();
            settle();
            if (move.contains(u"editor"))
                press(Qt::Key_F2);
            events.clear();
            press(Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(focused(), search->Edit1);
        } else if (move == u"list Ctrl+Shift+Tab") {
            listGridAt(1);
            events.clear();
            press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(focused(), list->Button1);
        } else if (move == u"list Tab back") {
            listGridAt(1);
            press(Qt::Key_Tab, Qt::ControlModifier);
            events.clear();
            press(Qt::Key_Tab);
            QCOMPARE(focused(), list->DBGrid1);
        } else if (move == u"list opened") {
            events.clear();
            mainform->N3Click(mainform->N3);
            activate(list);
        } else if (move == u"search opened") {
            events.clear();
            mainform->N2Click(mainform->N2);
            activate(search);
        } else if (move == u"search in grid") {
            // The rows change under a grid that keeps the focus.
            activate(search);
            search->DBGrid1->setFocus();
            settle();
            events.clear();
            search->Edit2->setText(QStringLiteral("احمدي"));
            search->Button2Click(search->Button2);
            settle();
            search->DBGrid1->setFocus();
            settle();
        }
        settle();
        const AccessibleEventRecord focus = events.lastFocus();
        QVERIFY2(focus.role == QAccessible::Role(role), qPrintable(describe(focus)));
        QCOMPARE(focus.name, name);
        if (focus.role == QAccessible::Cell) {
            QVERIFY(focus.row >= 0);
            QCOMPARE(focus.rowCount, mainform->Table1->recordCount());
        }
    }

    // The mark moves in a grid that has no focus (a search narrows the
    // rows, another window moves the table): the focus is still where it
    // was, and nothing says it went to a cell.
    void aMarkMovedElsewhereMovesNoFocus()
    {
        AppFixture app(kEntries);
        activate(search);
        search->Edit2->setFocus();
        settle();
        AccessibleEvents events;
        type(QStringLiteral("احمدي"));
        press(Qt::Key_Return);
        QCOMPARE(focused(), search->Edit2);
        mainform->Table1->moveTo(1);
        settle();
        for (const AccessibleEventRecord& e : events.focusEvents())
            QVERIFY2(e.role != QAccessible::Cell, qPrintable(describe(e)));
    }

    // A cell is read with its place: its row and column, under its
    // column's title, in a table of as many rows as the grid lists; the
    // title stands over its cells on screen, right to left as they are.
    void cellsCarryTheirPlace()
    {
        AppFixture app(kEntries);
        platform::ui::DBGrid* grid = listGridAt(0);
        AccessibleEvents events;
        press(Qt::Key_Down);
        AccessibleEventRecord focus = events.lastFocus();
        QCOMPARE(focus.role, QAccessible::Cell);
        QCOMPARE(focus.name, field(kEntries[1], 0));
        QCOMPARE(focus.row, 1);
        QCOMPARE(focus.column, 0);
        QCOMPARE(focus.rowCount, 4);

        QAccessibleTableInterface* table = accessible(grid)->tableInterface();
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->columnCount(), 4);
        for (int column = 0; column < 4; ++column) {
            QAccessibleInterface* cell = table->cellAt(2, column);
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            QCOMPARE(place->rowIndex(), 2);
            QCOMPARE(place->columnIndex(), column);
            QCOMPARE(cell->text(QAccessible::Name), field(kEntries[2], column));
            const QList<QAccessibleInterface*> headers = place->columnHeaderCells();
            QCOMPARE(headers.size(), 1);
            QCOMPARE(headers.first()->text(QAccessible::Name), kTitles[column]);
            const QRect title = headers.first()->rect();
            const QRect shown = cell->rect();
            QVERIFY2(qAbs(title.left() - shown.left()) <= 1 && qAbs(title.right() - shown.right()) <= 1,
                     qPrintable(QStringLiteral("column %1: title %2..%3, cell %4..%5")
                                    .arg(column)
                                    .arg(title.left())
                                    .arg(title.right())
                                    .arg(shown.left())
                                    .arg(shown.right())));
            QVERIFY(title.bottom() < shown.top());
            QCOMPARE(accessible(grid)->indexOfChild(cell) >= 0, true);
            QCOMPARE(accessible(grid)->child(accessible(grid)->indexOfChild(cell))->text(QAccessible::Name),
                     cell->text(QAccessible::Name));
        }
    }

    // A delete, a save from the grid, a search's matches: told to the
    // screen reader in the user's language, with no box and nothing shown.
    void outcomesAreTold_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<QString>("saved");
        QTest::newRow("English") << "C" << "2 entries found" << "Record deleted; 1 record left"
                                 << "Record deleted; the grid is empty"
                                 << "Saved";
        QTest::newRow("Persian") << "fa_IR" << QStringLiteral("2 شماره پيدا شد")
                                 << QStringLiteral("رديف حذف شد؛ 1 رديف مانده")
                                 << QStringLiteral("رديف حذف شد؛ جدول خالي است") << QStringLiteral("ذخيره شد");
    }

    void outcomesAreTold()
    {
        QFETCH(QString, language);
        QFETCH(QString, found);
        QFETCH(QString, deleted);
        QFETCH(QString, emptied);
        QFETCH(QString, saved);
        QLocale::setDefault(QLocale(language));
        // The program's catalogue for the language, found as the program finds
        // it; none for C, so the texts as written.
        QTranslator catalogue;
        const bool loaded = catalogue.load(QLocale(), QStringLiteral("phonebook"), QStringLiteral("_"), QStringLiteral(":/i18n"));
        QCOMPARE(loaded, language != QStringLiteral("C"));
        if (loaded)
            QCoreApplication::installTranslator(&catalogue);
        AppFixture app(kEntries);
        AccessibleEvents events;
        activate(search);
        search->Edit2->setFocus();
        type(QStringLiteral("احمدي"));
        press(Qt::Key_Return);
        QCOMPARE(events.announcements(), QStringList{found});

        // The question says which entry would go, to the screen reader only.
        search->DBGrid1->setCurrentIndex(search->DBGrid1->model()->index(1, 0));
        const QString caption = search->Panel1->caption();
        search->Button4Click(search->Button4);
        QCOMPARE(search->Panel1->caption(), caption);
        const QString question = accessible(search->Panel1)->text(QAccessible::Description);
        for (int column = 0; column < 4; ++column)
            QVERIFY2(question.contains(field(kEntries[2], column)), qPrintable(question));
        events.clear();
        search->Button5Click(search->Button5);
        QCOMPARE(events.announcements(), QStringList{deleted});
        search->Button4Click(search->Button4);
        events.clear();
        search->Button5Click(search->Button5);
        QCOMPARE(events.announcements(), QStringList{emptied});

        // A cell edited in the grid, saved by leaving its row.
        mainform->N3Click(mainform->N3);
        activate(list);
        list->DBGrid1->setFocus();
        list->DBGrid1->setCurrentIndex(list->DBGrid1->model()->index(0, 3));
        press(Qt::Key_F2);
        type(QStringLiteral("x"));
        events.clear();
        press(Qt::Key_Down);
        QCOMPARE(events.announcements(), QStringList{saved});
        QVERIFY(app.messages.texts().isEmpty());
    }

    // The grid's own question, "Delete record?", is shown as given; a
    // screen reader hears which record it is about.
    void gridDeleteQuestionNamesTheRecord()
    {
        AppFixture app(kEntries);
        listGridAt(1);
        platform::ui::MessageBox::setHook({});
        QString shown, heard;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                heard = accessible(label)->text(QAccessible::Name);
            box->button(QMessageBox::Cancel)->click();
        });
        press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(shown, QStringLiteral("Delete record?"));
        QVERIFY2(heard.startsWith(QStringLiteral("Delete record?")), qPrintable(heard));
        for (int column = 0; column < 4; ++column)
            QVERIFY2(heard.contains(field(kEntries[1], column)), qPrintable(heard));
        QCOMPARE(app.table.entries(), kEntries);
    }
};

// On an X server of its own, with a session bus of its own: Qt's bridge to
// the accessibility bus is a part of its X platform, and events are sent only
// while a bridge is there to take them.
int main(int argc, char** argv)
{
    const std::string display = startXvfb();
    if (display.empty()) {
        std::fprintf(stderr, "tst_screen_reader: Xvfb does not start (scripts/setup test installs it)\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    SecretService bus(SecretService::Keyring::Off);
    if (!bus.start()) {
        std::fprintf(stderr, "tst_screen_reader: %s\n", qPrintable(bus.error()));
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS",
           qPrintable(bus.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))), 1);
    // The desktop's accessibility bus on it, and the bridge on as soon as
    // that bus is there, as it is while a screen reader runs.
    QProcess launcher;
    QProcessEnvironment environment = bus.environment();
    // Its socket in a folder of the test's own, apart from any other bus's.
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!launcher.waitForStarted()) {
        std::fprintf(stderr, "tst_screen_reader: at-spi-bus-launcher does not start (at-spi2-core)\n");
        return 1;
    }
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    QApplication app(argc, argv);
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 20'000)) {
        std::fprintf(stderr, "tst_screen_reader: Qt's accessibility bridge did not come on\n");
        return 1;
    }
    ScreenReaderTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int failed = QTest::qExec(&test, argc, argv);
    launcher.terminate();
    launcher.waitForFinished();
    return failed;
}

#include "tst_screen_reader.moc"
