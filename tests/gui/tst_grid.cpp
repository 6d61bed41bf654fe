// The data-aware grid over a real table file: the model's contract, the one
// cursor shared by every grid, cell editing, new and deleted records, and the
// right-to-left layout.

#include "platform/db/DataSource.h"
#include "platform/db/Table.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DataSetModel.h"
#include "tests/support/UserInput.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempTable.h"

#include <QAbstractItemModelTester>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QAccessible>
#include <QWheelEvent>
#include <QTest>

#include <memory>
#include <random>

using platform::db::DataSource;
using platform::db::Table;
using platform::ui::DataSetModel;
using platform::ui::DBGrid;
using platform::ui::GridColumn;
using namespace testing_support;

namespace {

// Row numbers in the tests count from 0, so the entry in row r has number r + 1: row 1 is Sara,
// number 2. Rows 1 and 2 share the family Ahmadi, so the filter family='Ahmadi' leaves exactly two
// rows, which several tests rely on.
const std::vector<Entry> kEntries{{"1", "Ali", "Karimi", "Tehran"},
                                  {"2", "Sara", "Ahmadi", "Tabriz"},
                                  {"3", "Reza", "Ahmadi", "Qom"},
                                  {"4", "Mina", "Rostami", "Shiraz"}};

// The most rows a grid of these tests holds at once: a window about its
// screenful, whatever the table's size.
constexpr int kWindowBound = 64;

// The order here is the column index used throughout: 0 number, 1 name, 2 family, 3 address. The
// address has width 0, which asks the grid for its default width, and it is the one column with an
// alignment of its own; columnsAsGiven checks both.
const QList<GridColumn> kColumns{{"Num", "Number", 60, {}},
                                 {"Name", "Name", 80, {}},
                                 {"Family", "Family", 80, {}},
                                 {"Add", "Address", 0, Qt::AlignHCenter}};

// Two grids on one data source in one window, and a button to take the
// focus away from them.
struct Rig {
    // Builds everything in dependency order: the file exists before the table opens it, and the
    // table is open before a grid is attached, so the grids start on a table that already has its
    // rows and a current record.
    explicit Rig(const std::vector<Entry>& entries = kEntries, Qt::LayoutDirection direction = Qt::LeftToRight)
        : file(entries)
    {
        // The object name turns up as the prefix of the table's error messages;
        // rowThatCannotBePostedStaysPendingAndCurrent expects "Table1: ".
        table.setObjectName(QStringLiteral("Table1"));
        table.setTableName(QStringLiteral("bank.db")); // the file TempTable makes
        source.setDataSet(&table);
        table.open();
        window.setLayoutDirection(direction);
        auto* layout = new QHBoxLayout(&window);
        // The loop variable is a reference to the pointer, so the assignment fills the member
        // array. The window is the parent of both grids and deletes them.
        for (DBGrid*& grid : grids) {
            grid = new DBGrid(&window);
            grid->setColumns(kColumns);
            grid->setDataSource(&source);
            layout->addWidget(grid);
        }
        other = new QPushButton(QStringLiteral("elsewhere"), &window);
        layout->addWidget(other);
        window.resize(900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Tests that press a key without clicking a cell first, such as the "down" case and
        // Ctrl+Delete on an empty table, need the first grid to have the focus from here.
        grids[0]->setFocus();
    }

    // What a grid shows of a record (0 first): the grid holds only the
    // rows on screen, so it is scrolled there first if need be.
    static int rowOnScreen(DBGrid* grid, int record)
    {
        if (grid->rowOfRecord(record) < 0)
            grid->verticalScrollBar()->setValue(record);
        return grid->rowOfRecord(record);
    }

    QString cell(DBGrid* grid, int record, int column) const
    {
        return grid->model()->index(rowOnScreen(grid, record), column).data().toString();
    }

    int indicator(DBGrid* grid, int record) const
    {
        return grid->model()->headerData(rowOnScreen(grid, record), Qt::Vertical, DataSetModel::IndicatorRole).toInt();
    }

    // The order of these members matters. They are destroyed from the bottom up, so the window and
    // the grids it owns go first, then the data source, the table and the file. Moving the window
    // above the source would leave grids alive after the source they show is gone.
    MessageRecorder messages;
    TempTable file;
    Table table;
    DataSource source;
    QWidget window;
    DBGrid* grids[2] = {};
    QPushButton* other = nullptr;
};

// The region a widget has painted since it was made.
class PaintRecorder : public QObject {
public:
    // Records from construction onwards, so paint what is already due (paintPending) before making
    // one; otherwise the first full paint of the window counts as a repaint.
    explicit PaintRecorder(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The regions are united, so several small paint events add up to the whole area touched.
        if (object == widget_ && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    QWidget* widget_;
};

// Every repaint asked for so far done.
void paintPending()
{
    // Handling one event can post another, for instance a layout change that asks for an update,
    // so a single pass may leave paints waiting. Three rounds let such follow-up work run as well.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A table of `count` entries, numbered from 100000 on in table order.
std::vector<Entry> manyEntries(int count)
{
    std::vector<Entry> many;
    for (int i = 0; i < count; ++i)
        many.push_back({QString::number(100000 + i), QStringLiteral("Name%1").arg(100000 + i), QStringLiteral("Family"),
                        QStringLiteral("City")});
    return many;
}

// The scroll bar's slider and the trough below it, as the style draws them.
QRect scrollBarPart(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

} // namespace

class GridTest : public QObject {
    Q_OBJECT

private slots:
    // Drives a bare model, with no grid, through one long chain of table changes. The row counts
    // build on each other, so a step added or removed in the middle shifts the numbers expected
    // after it.
    void modelKeepsItsContractThroughEveryTableChange()
    {
        TempTable file(kEntries);
        Table table;
        table.setTableName(QStringLiteral("bank.db"));
        DataSource source;
        source.setDataSet(&table);
        DataSetModel model;
        model.setColumns(kColumns);
        model.setDataSource(&source);
        // The tester listens to the model's signals and checks its consistency at every change,
        // reporting a breach as a test failure. It is attached while the table is still closed, so
        // that opening is checked too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(model.rowCount(), 0); // closed: no rows
        table.open();
        QCOMPARE(model.rowCount(), 4);
        // Row 1 is number 2. With it gone the rows are 1, 3, 4, so row 1 now shows 3.
        table.moveTo(1);
        table.remove(); // a row from the middle: the rows after it move up
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("3"));
        table.moveTo(2);
        table.append(); // the new row at the end
        QCOMPARE(model.rowCount(), 4);
        // The values are set but not posted, and the model already shows them: cells of the
        // current record come from its pending values.
        table.setFieldValue("num", "0");
        table.setFieldValue("name", "New");
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("New"));
        // The new row has been counted since append, so posting it must not add another.
        table.post();
        QCOMPARE(model.rowCount(), 4);
        // A cancelled append takes its row away again, leaving the count where it was.
        table.append();
        table.cancel();
        QCOMPARE(model.rowCount(), 4);
        // Setting the filter text and switching it on are separate steps. Sara was deleted above,
        // so Reza is the one Ahmadi left.
        table.setFilter("family='Ahmadi'");
        table.setFiltered(true);
        QCOMPARE(model.rowCount(), 1);
        table.append();
        table.setFieldValue("family", "Ahmadi");
        table.post();
        QCOMPARE(model.rowCount(), 2);
        // The edit makes a record fail the filter it passed before, so posting it takes a row out
        // of the view: 2 becomes 1. The record itself stays in the table.
        table.moveTo(0);
        table.edit();
        table.setFieldValue("family", "Other"); // no longer passes the filter
        table.post();
        QCOMPARE(model.rowCount(), 1);
        // A record posted into a filtered table that does not pass it.
        table.append();
        table.setFieldValue("family", "Nobody");
        table.post();
        QCOMPARE(model.rowCount(), 1);
        // Takes away the last row in view, so the model has to cope with a filtered table that
        // becomes empty.
        table.remove();
        QCOMPARE(model.rowCount(), 0);
        // The sum of all the steps: 4 entries, less Sara, plus New, plus the posted Ahmadi, plus
        // Nobody, less the one just removed, makes 5.
        table.setFiltered(false);
        QCOMPARE(model.rowCount(), 5);
        // Compares the model with the table row by row, which would show a row lost or out of
        // place even where the count is right.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.index(row, 0).data().toString(), table.value(row, table.fieldIndex("num")));
        table.close();
        QCOMPARE(model.rowCount(), 0);
    }

    // The window onto the table, model-based: random moves and sizes of the
    // window among random inserts, deletes, edits and moves of the table's
    // cursor; after each, every row of the model shows the table's row at
    // the window's base plus its place, and the model keeps Qt's contract.
    void theWindowShowsTheTablesRowsThroughEveryChange()
    {
        const unsigned seed = qEnvironmentVariableIsSet("PHONEBOOK_GRID_SEED")
                                  ? qEnvironmentVariableIntValue("PHONEBOOK_GRID_SEED")
                                  : std::random_device()();
        qInfo("seed %u (set PHONEBOOK_GRID_SEED to repeat)", seed);
        std::mt19937 random(seed);
        auto below = [&](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
        TempTable file(manyEntries(300));
        Table table;
        table.setTableName(QStringLiteral("bank.db"));
        DataSource source;
        source.setDataSet(&table);
        DataSetModel model;
        model.setColumns(kColumns);
        model.setDataSource(&source);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.open();
        int numbers = 0;
        for (int step = 0; step < 400; ++step) {
            const int total = table.recordCount();
            QString what;
            switch (below(6)) {
            case 0:
                what = QStringLiteral("window");
                model.setWindow(below(total + 5), 1 + below(40));
                break;
            case 1:
                what = QStringLiteral("append");
                table.append();
                table.setFieldValue("num", QString::number(++numbers));
                if (below(2))
                    table.post();
                else
                    table.cancel();
                break;
            case 2:
                what = QStringLiteral("delete");
                if (total > 1) {
                    table.moveTo(below(total));
                    table.remove();
                }
                break;
            case 3:
                what = QStringLiteral("edit");
                table.moveTo(below(total));
                table.edit();
                table.setFieldValue("name", QStringLiteral("Edited%1").arg(step));
                table.post();
                break;
            case 4:
                what = QStringLiteral("move");
                table.moveTo(below(total));
                break;
            default:
                what = QStringLiteral("window near the end");
                model.setWindow(total - below(10), 1 + below(20));
                break;
            }
            const QString where = QStringLiteral("step %1 (%2), seed %3").arg(step).arg(what).arg(seed);
            // The rest of the listing comes from the event loop.
            const int records = table.recordCount();
            QTRY_COMPARE(model.totalRows(), records);
            const int base = model.windowBase();
            QVERIFY2(base >= 0 && base < qMax(1, records), qPrintable(where));
            QVERIFY2(model.rowCount() == qBound(0, records - base, model.windowRows()), qPrintable(where));
            for (int row = 0; row < model.rowCount(); ++row) {
                QVERIFY2(model.recordOfRow(row) == base + row, qPrintable(where));
                QVERIFY2(model.index(row, 0).data().toString() == table.value(base + row, table.fieldIndex("num")),
                         qPrintable(where));
                const int mark = model.headerData(row, Qt::Vertical, DataSetModel::IndicatorRole).toInt();
                QVERIFY2((mark != DataSetModel::NoIndicator) == (base + row == table.recNo()), qPrintable(where));
            }
        }
    }

    void modelMarksTheCurrentRecordAndItsState()
    {
        Rig rig;
        DBGrid* grid = rig.grids[0];
        // A freshly opened table stands on row 0 in browse state, so that row carries the plain
        // mark without any move.
        QCOMPARE(rig.indicator(grid, 0), int(DataSetModel::CurrentIndicator));
        QCOMPARE(rig.indicator(grid, 1), int(DataSetModel::NoIndicator));
        rig.table.moveTo(1);
        QCOMPARE(rig.indicator(grid, 0), int(DataSetModel::NoIndicator));
        QCOMPARE(rig.indicator(grid, 1), int(DataSetModel::CurrentIndicator));
        rig.table.edit();
        QCOMPARE(rig.indicator(grid, 1), int(DataSetModel::EditIndicator));
        // Appending while row 1 is being edited moves the mark to the new row 4, after the four
        // entries, and row 1 must lose its edit mark.
        rig.table.append();
        QCOMPARE(rig.indicator(grid, 4), int(DataSetModel::InsertIndicator));
        QCOMPARE(rig.indicator(grid, 1), int(DataSetModel::NoIndicator));
    }

    void indicatorIsDrawnOnTheCurrentRowOnly_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("left to right") << int(Qt::LeftToRight);
        QTest::newRow("right to left") << int(Qt::RightToLeft);
    }

    void indicatorIsDrawnOnTheCurrentRowOnly()
    {
        QFETCH(int, direction);
        Rig rig(kEntries, Qt::LayoutDirection(direction));
        QHeaderView* indicator = rig.grids[0]->verticalHeader();
        QCOMPARE(indicator->width(), DBGrid::kIndicatorWidth);
        rig.table.moveTo(1);
        // Grabbing renders the viewport at once into an image, so the test need not wait for a
        // paint event after the move.
        const QImage image = indicator->viewport()->grab().toImage();
        // Counts dark pixels as a sign of a drawn mark. The section is cut by 2 pixels on every
        // side so that the lines between rows do not count.
        auto inked = [&](int row) {
            // Dark pixels inside the section, its borders left out.
            const QRect section(2, indicator->sectionViewportPosition(row) + 2, indicator->width() - 4,
                                indicator->sectionSize(row) - 4);
            int count = 0;
            for (int y = section.top(); y <= section.bottom(); ++y)
                for (int x = section.left(); x <= section.right(); ++x)
                    count += QColor(image.pixel(x, y)).lightness() < 100;
            return count;
        };
        QCOMPARE(inked(0), 0);
        // A lower limit, not an exact number, since the shape of the mark may be drawn a little
        // differently without being wrong.
        QVERIFY(inked(1) > 6);
        QCOMPARE(inked(2), 0);
    }

    void movingTheMarkRepaintsTheRowsItLeavesAndEntersOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("left");    // the row the mark leaves; -1 none
        QTest::addColumn<int>("entered"); // the row it is on after
        // In the first two cases the mark goes from row 0 to row 1. In the last it stays on row 0
        // and changes its kind, so no row is left and the -1 skips that check.
        QTest::newRow("the table moves") << "move" << 0 << 1;
        QTest::newRow("Down in the grid") << "down" << 0 << 1;
        QTest::newRow("the record is edited") << "edit" << -1 << 0;
    }

    void movingTheMarkRepaintsTheRowsItLeavesAndEntersOnly()
    {
        QFETCH(QString, how);
        QFETCH(int, left);
        QFETCH(int, entered);
        Rig rig;
        // The paints caused by showing the window must be finished before the recorders exist, or
        // row 3 would count as repainted.
        paintPending();
        // Recorders are QObjects and cannot be copied or moved, so the vectors hold them through
        // pointers.
        std::vector<std::unique_ptr<PaintRecorder>> cells, marks;
        for (DBGrid* grid : rig.grids) {
            // Item views and headers draw on their viewports, so the paint events to watch arrive
            // there and not at the grid or header itself.
            cells.push_back(std::make_unique<PaintRecorder>(grid->viewport()));
            marks.push_back(std::make_unique<PaintRecorder>(grid->verticalHeader()->viewport()));
        }
        if (how == u"move")
            rig.table.moveTo(1);
        else if (how == u"down")
            press(Qt::Key_Down);
        else
            rig.table.edit();
        paintPending();
        // Both grids are checked although the key goes to the first alone: they share the cursor,
        // so the second must repaint just as sparingly. The grid's number is the message on
        // failure.
        for (int g = 0; g < 2; ++g) {
            DBGrid* grid = rig.grids[g];
            QHeaderView* header = grid->verticalHeader();
            // Rectangles are in the coordinates of the viewport that was recorded: this one for
            // the header, the next for the cells.
            auto section = [&](int row) {
                return QRect(0, header->sectionViewportPosition(row), header->width(), header->sectionSize(row));
            };
            auto cellRow = [&](int row) {
                return QRect(0, grid->rowViewportPosition(row), grid->viewport()->width(), grid->rowHeight(row));
            };
            QCOMPARE(rig.indicator(grid, entered), how == u"edit" ? int(DataSetModel::EditIndicator)
                                                                    : int(DataSetModel::CurrentIndicator));
            // The mark is drawn anew where it went, and wiped where it was.
            QVERIFY2(marks[g]->painted.contains(section(entered)), qPrintable(QString::number(g)));
            if (left >= 0)
                QVERIFY2(marks[g]->painted.contains(section(left)), qPrintable(QString::number(g)));
            // A row the mark neither left nor entered is not painted again,
            // in the indicator column or among the cells.
            QVERIFY2(!marks[g]->painted.intersects(section(3)), qPrintable(QString::number(g)));
            // Row 3 takes no part in any of the three cases, so a repaint there means more than
            // the affected rows was updated.
            QVERIFY2(!cells[g]->painted.intersects(cellRow(3)), qPrintable(QString::number(g)));
        }
    }

    // A grid over a table many screens long holds a window of rows about
    // its screenful (nothing in Qt's view keeps a row per record), its
    // scroll bar runs over every record, and every way of scrolling reaches
    // the last record and comes back, whichever way the grid runs.
    void scrollingReachesTheLastRecordAndBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("direction");
        for (const QString how : {"Ctrl+End", "PageDown", "Down", "wheel", "drag", "trough"})
            for (const int direction : {int(Qt::LeftToRight), int(Qt::RightToLeft)})
                QTest::newRow(qPrintable(how + (direction == Qt::RightToLeft ? " right to left" : ""))) << how
                                                                                                       << direction;
    }

    void scrollingReachesTheLastRecordAndBack()
    {
        QFETCH(QString, how);
        QFETCH(int, direction);
        const int entries = how == u"Down" ? 150 : 1500;
        Rig rig(manyEntries(entries), Qt::LayoutDirection(direction));
        DBGrid* grid = rig.grids[0];
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QScrollBar* bar = grid->verticalScrollBar();
        clickCell(grid, 0, 1);
        paintPending();
        const int page = grid->pageRows();
        QVERIFY(page > 3 && page < entries / 4);
        QVERIFY(bar->isVisible());
        // The scroll bar at the trailing side: right of the cells, or left of
        // them in a right-to-left grid, the indicator column at the other.
        const QRect barAt(bar->mapTo(grid, QPoint(0, 0)), bar->size());
        if (direction == Qt::RightToLeft)
            QVERIFY(barAt.right() < grid->viewport()->geometry().left());
        else
            QVERIFY(barAt.left() > grid->viewport()->geometry().right());

        const bool keys = how == u"Ctrl+End" || how == u"PageDown" || how == u"Down";
        auto wheel = [&](int notches) {
            const QPoint at = grid->viewport()->rect().center();
            QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &event);
            paintPending();
        };
        auto drag = [&](bool down) {
            const QPoint from = scrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
            const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
            const QPoint to(from.x(), down ? groove.bottom() + 20 : groove.top() - 20);
            QTest::mousePress(bar, Qt::LeftButton, {}, from);
            QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(bar, &move);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
            paintPending();
        };
        auto trough = [&](bool down) {
            const QRect slider = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
            const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
            // The trough's far end, past the slider; once the slider covers
            // it, the arrow at that end for the last rows.
            QPoint at(slider.center().x(), down ? groove.bottom() - 1 : groove.top() + 1);
            if (slider.contains(at))
                at = scrollBarPart(bar, down ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine).center();
            QTest::mouseClick(bar, Qt::LeftButton, {}, at);
            paintPending();
        };
        auto go = [&](bool down) {
            for (int step = 0; step < entries + 10; ++step) {
                const bool there = down ? bar->value() == bar->maximum() && (!keys || rig.table.recNo() == entries - 1)
                                        : bar->value() == 0 && (!keys || rig.table.recNo() == 0);
                if (there)
                    return;
                if (how == u"Ctrl+End")
                    press(down ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
                else if (how == u"PageDown")
                    press(down ? Qt::Key_PageDown : Qt::Key_PageUp);
                else if (how == u"Down")
                    press(down ? Qt::Key_Down : Qt::Key_Up);
                else if (how == u"wheel")
                    wheel(down ? -1 : 1);
                else if (how == u"drag")
                    drag(down);
                else
                    trough(down);
                QVERIFY(grid->model()->rowCount() <= kWindowBound);
                QCOMPARE(grid->verticalHeader()->count(), grid->model()->rowCount());
            }
        };

        go(true);
        paintPending();
        QCOMPARE(bar->maximum(), entries - page);
        QCOMPARE(bar->value(), entries - page);
        QCOMPARE(bar->pageStep(), page);
        QCOMPARE(grid->recordCount(), entries);
        QVERIFY(grid->model()->rowCount() <= kWindowBound);
        // The last record on the screen's last whole row; the top row is the
        // scroll bar's value.
        QCOMPARE(grid->recordOfRow(0), entries - page);
        QCOMPARE(grid->rowOfRecord(entries - 1), page - 1);
        QCOMPARE(grid->model()->index(page - 1, 0).data().toString(), QString::number(100000 + entries - 1));
        if (keys) {
            // The cursor went with the keys; the mark is on the last record.
            QCOMPARE(rig.table.recNo(), entries - 1);
            // Ctrl+End goes to the last column as well.
            QCOMPARE(grid->currentIndex(), grid->model()->index(page - 1, how == u"Ctrl+End" ? 3 : 1));
            QCOMPARE(rig.indicator(grid, entries - 1), int(DataSetModel::CurrentIndicator));
            // The other grid on the same data source shows it too.
            QCOMPARE(rig.grids[1]->recordOfRow(rig.grids[1]->currentIndex().row()), entries - 1);
        } else {
            // The mouse scrolls the grid, not the cursor: no row on screen
            // is marked, and the record the cursor is on keeps its mark.
            QCOMPARE(rig.table.recNo(), 0);
            QVERIFY(!grid->currentIndex().isValid());
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                QCOMPARE(grid->model()->headerData(row, Qt::Vertical, DataSetModel::IndicatorRole).toInt(),
                         int(DataSetModel::NoIndicator));
            // A click on a row far down moves the table there.
            clickCell(grid, page - 2, 2);
            QCOMPARE(rig.table.recNo(), entries - 2);
            QCOMPARE(rig.indicator(grid, entries - 2), int(DataSetModel::CurrentIndicator));
            QCOMPARE(grid->currentIndex(), grid->model()->index(page - 2, 2));
            rig.table.moveTo(0);
            QCOMPARE(bar->value(), 0); // the window went with the cursor
            QCOMPARE(rig.indicator(grid, 0), int(DataSetModel::CurrentIndicator));
            rig.table.moveTo(entries - 1);
            QCOMPARE(bar->value(), entries - page);
        }

        go(false);
        paintPending();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(grid->recordOfRow(0), 0);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("100000"));
        if (keys) {
            QCOMPARE(rig.table.recNo(), 0);
            QCOMPARE(rig.indicator(grid, 0), int(DataSetModel::CurrentIndicator));
        }
    }

    // What a screen reader finds in a grid over more records than the
    // screen shows: the table's real row count, every record's cell with
    // its value and its real place, the current cell's place after Ctrl+End.
    void aScreenReaderCountsEveryRecordAndReadsAnyOfThem()
    {
        const int entries = 1200;
        Rig rig(manyEntries(entries));
        DBGrid* grid = rig.grids[0];
        clickCell(grid, 0, 0);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table && table->tableInterface());
        QVERIFY(grid->model()->rowCount() < entries);
        QCOMPARE(table->tableInterface()->rowCount(), entries);
        QCOMPARE(table->tableInterface()->columnCount(), 4);
        for (const int record : {0, 3, 700, entries - 1}) {
            QAccessibleInterface* cell = table->tableInterface()->cellAt(record, 1);
            QVERIFY2(cell, qPrintable(QString::number(record)));
            QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Name%1").arg(100000 + record));
            QCOMPARE(cell->tableCellInterface()->rowIndex(), record);
            QCOMPARE(cell->tableCellInterface()->columnIndex(), 1);
            // On screen it is the grid's child where Qt's view places it.
            const bool shown = grid->rowOfRecord(record) >= 0;
            QCOMPARE(table->indexOfChild(cell) >= 0, shown);
            QCOMPARE(cell->state().offscreen, !shown);
        }
        QVERIFY(!table->tableInterface()->cellAt(entries, 0));
        press(Qt::Key_End, Qt::ControlModifier);
        QAccessibleInterface* focus = table->focusChild();
        QVERIFY(focus && focus->tableCellInterface());
        QCOMPARE(focus->tableCellInterface()->rowIndex(), entries - 1);
        QCOMPARE(focus->text(QAccessible::Name), QStringLiteral("City"));
        QCOMPARE(table->tableInterface()->cellAt(entries - 1, 3), focus);
        QCOMPARE(table->child(table->indexOfChild(focus)), focus);
    }

    void columnsAsGiven()
    {
        Rig rig;
        DBGrid* grid = rig.grids[0];
        QHeaderView* titles = grid->horizontalHeader();
        QCOMPARE(grid->model()->columnCount(), 4);
        QCOMPARE(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Address"));
        QCOMPARE(titles->sectionSize(0), 60);
        QCOMPARE(titles->sectionSize(1), 80);
        // Column 3 was given width 0, and the grid puts its own default there instead of a column
        // of no width.
        QCOMPARE(titles->sectionSize(3), grid->defaultColumnWidth(3));
        QVERIFY(grid->defaultColumnWidth(3) > 60);
        QCOMPARE(rig.cell(grid, 1, 3), QStringLiteral("Tabriz"));
        // The alignment role can carry a vertical flag too; the mask leaves the horizontal part to
        // compare.
        QCOMPARE(Qt::Alignment(grid->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt()) &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        // A column without an alignment falls back to the left. In a right-to-left layout Qt
        // mirrors this to the right edge, as rightToLeft checks on the editor.
        QCOMPARE(Qt::Alignment(grid->model()->index(0, 0).data(Qt::TextAlignmentRole).toInt()) &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
        // Fixed, uniform rows: no row is ever measured.
        QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Interactive);
        QVERIFY(grid->showGrid());
        QVERIFY(grid->tabKeyNavigation());
        // A user-sized column keeps its width when a filter replaces the rows.
        titles->resizeSection(1, 123);
        rig.table.setFilter("family='Ahmadi'");
        rig.table.setFiltered(true);
        QCOMPARE(titles->sectionSize(1), 123);
    }

    void aFilterOverManyRowsKeepsWidthsAndTheMark_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("matches");
        // Far fewer rows than before, and about as many.
        QTest::newRow("a few of many") << 6000 << "family='Rare'" << 6;
        QTest::newRow("most of many") << 6000 << "family='Common'" << 5994;
        QTest::newRow("a few of a few") << 40 << "family='Rare'" << 4;
    }

    void aFilterOverManyRowsKeepsWidthsAndTheMark()
    {
        QFETCH(int, entries);
        QFETCH(QString, filter);
        QFETCH(int, matches);
        std::vector<Entry> many;
        const int every = entries / (entries > 1000 ? 6 : 4);
        for (int i = 0; i < entries; ++i)
            many.push_back({QString::number(100000 + i), QStringLiteral("Name%1").arg(100000 + i),
                            i % every == 0 ? QStringLiteral("Rare") : QStringLiteral("Common"), QStringLiteral("City")});
        Rig rig(many);
        for (DBGrid* grid : rig.grids)
            grid->horizontalHeader()->resizeSection(1, 123);
        for (bool filtered : {true, false}) {
            rig.table.setFilter(filter);
            rig.table.setFiltered(filtered);
            rig.table.moveTo(rig.table.recordCount() - 2);
            paintPending();
            const int rows = filtered ? matches : entries;
            QCOMPARE(rig.table.recordCount(), rows);
            for (DBGrid* grid : rig.grids) {
                QCOMPARE(grid->recordCount(), rows);
                QVERIFY(grid->model()->rowCount() >= qMin(rows, grid->pageRows())); // the screen covered
                QVERIFY(grid->model()->rowCount() <= kWindowBound);
                QCOMPARE(grid->verticalHeader()->count(), grid->model()->rowCount());
                QCOMPARE(grid->horizontalHeader()->sectionSize(1), 123);
                QCOMPARE(grid->recordOfRow(grid->currentIndex().row()), rows - 2);
                QCOMPARE(rig.indicator(grid, rows - 2), int(DataSetModel::CurrentIndicator));
                for (int row : {0, rows - 2, rows - 1})
                    QCOMPARE(rig.cell(grid, row, 0), rig.table.value(row, rig.table.fieldIndex("num")));
                if (filtered)
                    QCOMPARE(u'\'' + rig.cell(grid, rows - 1, 2) + u'\'', filter.section(u'=', 1));
            }
        }
    }

    void aRowHeaderGivenBackWorksAsBefore_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("hidden"); // the rows go while the grids' window is hidden
        QTest::newRow("left to right") << int(Qt::LeftToRight) << false;
        QTest::newRow("right to left") << int(Qt::RightToLeft) << false;
        QTest::newRow("hidden meanwhile") << int(Qt::LeftToRight) << true;
    }

    // The row header holds a section per row of the grid's window, never one
    // per row of the table: after a reset to far fewer rows (on screen or
    // while hidden) it is the same header, and looks and behaves as before.
    void aRowHeaderGivenBackWorksAsBefore()
    {
        QFETCH(int, direction);
        QFETCH(bool, hidden);
        std::vector<Entry> many;
        for (int i = 0; i < 20000; ++i)
            many.push_back({QString::number(100000 + i), QStringLiteral("Name%1").arg(100000 + i),
                            i % 4000 == 0 ? QStringLiteral("Rare") : QStringLiteral("Common"), QStringLiteral("City")});
        Rig rig(many, Qt::LayoutDirection(direction));
        DBGrid* grid = rig.grids[0];
        grid->setFixedColor(QColor(10, 200, 30));
        paintPending();
        QPointer<QHeaderView> before = grid->verticalHeader();
        QCOMPARE(grid->recordCount(), 20000);
        QCOMPARE(before->count(), grid->model()->rowCount());
        QVERIFY(before->count() <= kWindowBound);
        const int height = before->sectionSize(0);
        if (hidden) {
            rig.window.hide();
            rig.table.setFilter("family='Rare'");
            rig.table.setFiltered(true);
            rig.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        } else {
            rig.table.setFilter("family='Rare'");
            rig.table.setFiltered(true);
        }
        rig.table.moveTo(2);
        paintPending();
        // No header is given up and made anew: none ever held the rows.
        QVERIFY(!before.isNull());
        QHeaderView* indicator = grid->verticalHeader();
        QCOMPARE(indicator, before.data());
        QCOMPARE(indicator->count(), 5);
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->width(), DBGrid::kIndicatorWidth);
        QCOMPARE(indicator->sectionSize(0), height);
        QCOMPARE(indicator->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(indicator->palette().color(QPalette::Button), QColor(10, 200, 30));
        if (direction == Qt::RightToLeft)
            QVERIFY(indicator->geometry().left() > grid->viewport()->geometry().right());
        else
            QVERIFY(indicator->geometry().right() < grid->viewport()->geometry().left());
        // The mark drawn on the current row, and moved with it.
        auto inked = [&](int row) {
            const QImage image = indicator->viewport()->grab().toImage();
            const QRect section(2, indicator->sectionViewportPosition(row) + 2, indicator->width() - 4,
                                indicator->sectionSize(row) - 4);
            int count = 0;
            for (int y = section.top(); y <= section.bottom(); ++y)
                for (int x = section.left(); x <= section.right(); ++x)
                    count += QColor(image.pixel(x, y)).lightness() < 100;
            return count;
        };
        QVERIFY(inked(2) > 6);
        QCOMPARE(inked(1), 0);
        // A press in the indicator column moves to that row and keeps the column.
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        clickCell(grid, 2, 2);
        const QPoint centre(indicator->width() / 2, indicator->sectionViewportPosition(4) + indicator->sectionSize(4) / 2);
        QTest::mousePress(indicator->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(indicator->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(grid->currentIndex(), grid->model()->index(4, 2));
        QCOMPARE(rig.table.recNo(), 4);
        paintPending();
        QVERIFY(inked(4) > 6);
        QCOMPARE(inked(2), 0);
        // And all the rows again.
        rig.table.setFiltered(false);
        paintPending();
        QCOMPARE(grid->recordCount(), 20000);
        QCOMPARE(grid->verticalHeader()->count(), grid->model()->rowCount());
        QVERIFY(grid->verticalHeader()->count() <= kWindowBound);
        QCOMPARE(grid->verticalHeader()->sectionSize(grid->verticalHeader()->count() - 1), height);
    }

    void aHiddenGridCatchesUpWhenShown_data()
    {
        QTest::addColumn<QString>("hidden"); // the grid's window, or the grid alone
        QTest::addColumn<QString>("meanwhile");
        // The first value says what is hidden, the second what happens to the table before it is
        // shown again; an empty text means nothing does.
        QTest::newRow("nothing changes") << "window" << "";
        QTest::newRow("a filter") << "window" << "filter";
        QTest::newRow("the table moves") << "window" << "move";
        QTest::newRow("a row deleted") << "window" << "delete";
        QTest::newRow("a row edited") << "window" << "edit";
        QTest::newRow("the grid alone, a filter") << "grid" << "filter";
        QTest::newRow("typing into a cell") << "window" << "typing";
    }

    void aHiddenGridCatchesUpWhenShown()
    {
        QFETCH(QString, hidden);
        QFETCH(QString, meanwhile);
        Rig rig;
        // A third grid in a window of its own, on the same data source. The two grids of the rig
        // stay visible throughout and serve as the reference. Declared after the rig, this window
        // is destroyed before the source its grid uses.
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* grid = new DBGrid(&window);
        grid->setColumns(kColumns);
        grid->setDataSource(&rig.source);
        layout->addWidget(grid);
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid->horizontalHeader()->resizeSection(1, 123);
        // Starts from row 2, so the cases that do not move the table still have a current row
        // other than the first.
        rig.table.moveTo(2);
        QCOMPARE(grid->currentIndex().row(), 2);
        // Leaves an editor open with text not yet given to the record. The window must be active
        // for the keys to reach the grid.
        if (meanwhile == u"typing") {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            clickCell(grid, 2, 1);
            type(QStringLiteral("X"));
            QVERIFY(qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex())));
        }
        QWidget* away = hidden == u"grid" ? static_cast<QWidget*>(grid) : &window;
        away->hide();
        // Hiding may itself cause changes, such as the open editor handing over its text. These
        // are dealt with before the spies are made, so that they are not counted.
        paintPending();

        QAbstractItemModel* model = grid->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // In the filter case the cursor ends on the second of two Ahmadi rows. The delete case
        // removes row 0, so the rows below move up. The edit case changes row 2, which is current
        // already.
        if (meanwhile == u"filter") {
            rig.table.setFilter("family='Ahmadi'");
            rig.table.setFiltered(true);
            rig.table.moveTo(1);
        } else if (meanwhile == u"move") {
            rig.table.moveTo(3);
        } else if (meanwhile == u"delete") {
            rig.table.moveTo(0);
            rig.table.remove();
        } else if (meanwhile == u"edit") {
            rig.table.edit();
            rig.table.setFieldValue("name", "Changed");
            rig.table.post();
        }
        // Out of sight, the grid is told nothing.
        QCOMPARE(resets.count() + inserted.count() + removed.count() + changed.count(), 0);

        away->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        paintPending();
        // One reset is expected whatever went on, even when nothing changed, and however many
        // changes there were; the model does not replay them one by one.
        QCOMPARE(resets.count(), 1); // caught up in one go
        const int rows = rig.table.recordCount();
        QCOMPARE(model->rowCount(), rows);
        // The first grid of the rig saw every change as it happened, so the two must agree cell by
        // cell.
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < kColumns.size(); ++column)
                QCOMPARE(rig.cell(grid, row, column), rig.cell(rig.grids[0], row, column));
            // In the typing case the text has gone into the record but the record is not posted,
            // so the table is still editing and the mark says so.
            const auto mark = meanwhile == u"typing" ? DataSetModel::EditIndicator : DataSetModel::CurrentIndicator;
            QCOMPARE(rig.indicator(grid, row), int(row == rig.table.recNo() ? mark : DataSetModel::NoIndicator));
        }
        // Checks against the table itself as well, since two grids could agree with each other and
        // both be wrong.
        QCOMPARE(rig.cell(grid, rig.table.recNo(), 0), rig.table.value(rig.table.recNo(), rig.table.fieldIndex("num")));
        if (meanwhile == u"edit")
            QCOMPARE(rig.cell(grid, 2, 1), QStringLiteral("Changed"));
        if (meanwhile == u"typing") // the editor gave its text to the record as the window went
            QCOMPARE(rig.cell(grid, 2, 1), QStringLiteral("X"));
        QCOMPARE(grid->currentIndex().row(), rig.table.recNo());
        QCOMPARE(grid->horizontalHeader()->sectionSize(1), 123);
    }

    void columnTextParses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<GridColumn>("column");
        // The parts are field, title, width and alignment, split at the bars. An empty last part
        // means no alignment of its own.
        QTest::newRow("all parts") << "Num|شماره تلفن|99|" << GridColumn{"Num", "شماره تلفن", 99, {}};
        QTest::newRow("centred, default width") << "Add|آدرس|0|center" << GridColumn{"Add", "آدرس", 0, Qt::AlignHCenter};
        // Missing parts count as empty: no title, and width 0, which stands for the default width.
        QTest::newRow("field alone") << "Name" << GridColumn{"Name", "", 0, {}};
        QTest::newRow("right") << "Num||50|right" << GridColumn{"Num", "", 50, Qt::AlignRight};
        // A width that is not a number does not make the text fail; it becomes 0, so the column
        // gets the default width.
        QTest::newRow("bad width") << "Num|x|wide" << GridColumn{"Num", "x", 0, {}};
    }

    void columnTextParses()
    {
        QFETCH(QString, text);
        QFETCH(GridColumn, column);
        QCOMPARE(DBGrid::parseColumn(text), column);
    }

    void everyGridSharesTheOneCursor()
    {
        Rig rig;
        // Copies the two pointers out of the array; the window still owns the grids.
        auto [a, b] = rig.grids;
        clickCell(a, 2, 1);
        QCOMPARE(rig.table.recNo(), 2);
        QCOMPARE(b->currentIndex().row(), 2);
        // Moving in the other grid moves the first at once.
        clickCell(b, 3, 0);
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(rig.table.recNo(), 1);
        QCOMPARE(a->currentIndex().row(), 1);
        QCOMPARE(a->currentIndex().column(), 1); // each grid keeps its own column
        QCOMPARE(rig.indicator(a, 1), int(DataSetModel::CurrentIndicator));
        // And so does the table moving by itself.
        rig.table.moveTo(3);
        QCOMPARE(a->currentIndex().row(), 3);
        QCOMPARE(b->currentIndex().row(), 3);
    }

    void cellEditIsWrittenWhenTheRowIsLeft()
    {
        Rig rig;
        auto [a, b] = rig.grids;
        clickCell(a, 1, 1);
        // The first key opens an editor in place of the cell's text and puts the table into edit
        // state, before any of the text reaches the record.
        type("Zed");
        QCOMPARE(rig.table.state(), Table::State::Edit);
        QCOMPARE(rig.indicator(a, 1), int(DataSetModel::EditIndicator));
        QCOMPARE(rig.file.entries()[1].name, QStringLiteral("Sara")); // not yet in the file
        // One key does three things in order: the editor's text goes into the record, the record
        // is posted to the file, and the cursor moves to row 2.
        press(Qt::Key_Down);
        QCOMPARE(rig.table.state(), Table::State::Browse);
        QCOMPARE(rig.table.recNo(), 2);
        QCOMPARE(rig.file.entries()[1].name, QStringLiteral("Zed"));
        QCOMPARE(rig.cell(b, 1, 1), QStringLiteral("Zed"));
        QVERIFY(rig.messages.texts().isEmpty());
    }

    // A cell's editor holds the whole value: a long one is not cut at Qt's
    // default 32,767 characters and posted cut.
    void aLongValueIsEditedWhole()
    {
        // The repeated word with its space is 7 characters. 100000 / 7 + 1 = 14286 repeats give
        // 100002, cut to 100000 exactly, well above the default limit of an editor.
        const QString address = QStringLiteral("خیابان ").repeated(100000 / 7 + 1).left(100000);
        Rig rig({{"1", "Ali", "Karimi", address}, {"2", "Sara", "Ahmadi", "Tabriz"}});
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 3);
        // F2 opens the editor on the existing value, where typing straight away would replace it.
        // End then puts the cursor behind the last character, so the x is added at the end.
        press(Qt::Key_F2);
        press(Qt::Key_End);
        type("x");
        press(Qt::Key_Return);
        press(Qt::Key_Down); // leaving the row posts it
        QCOMPARE(rig.table.state(), Table::State::Browse);
        // Compares the whole stored value: all 100000 characters and the x, so a cut anywhere
        // shows.
        QCOMPARE(rig.file.entries()[0].add, address + u'x');
    }

    void tabMovesFromCellToCell()
    {
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 0);
        press(Qt::Key_Tab);
        QCOMPARE(a->currentIndex(), a->model()->index(0, 1));
        // Tab with no editor open moves the cursor and leaves the focus on the grid itself.
        QCOMPARE(focused(), a);
        // Typing, then Tab: the cell is kept and the next one edited.
        type("Q");
        press(Qt::Key_Tab);
        QCOMPARE(a->currentIndex(), a->model()->index(0, 2));
        // The text is in the record but not in the file; Tab stays in the row, so nothing is
        // posted until Down leaves it.
        QCOMPARE(rig.table.fieldValue("name"), QStringLiteral("Q"));
        press(Qt::Key_Down);
        QCOMPARE(rig.file.entries()[0].name, QStringLiteral("Q"));
    }

    void escapeGivesUpAPendingEdit()
    {
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 1);
        type("Zed");
        press(Qt::Key_Return); // the cell into the record
        QCOMPARE(rig.table.fieldValue("name"), QStringLiteral("Zed"));
        // No editor is open after Return, so Escape acts on the record: all its pending changes
        // are dropped and the old name comes back.
        press(Qt::Key_Escape);
        QCOMPARE(rig.table.state(), Table::State::Browse);
        QCOMPARE(rig.cell(a, 0, 1), QStringLiteral("Ali"));
        // Leaving the row would post anything still pending, so the unchanged file shows that the
        // edit is really gone.
        press(Qt::Key_Down);
        QCOMPARE(rig.file.entries(), kEntries);
    }

    void escapeInAnEditorTakesBackTheTextFirst()
    {
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 1);
        type("Zed");
        // With an editor open, the first Escape closes the editor and leaves the record in edit
        // state, so a second one is needed to give up the edit as well.
        press(Qt::Key_Escape); // the typed text goes
        QCOMPARE(rig.cell(a, 0, 1), QStringLiteral("Ali"));
        QCOMPARE(rig.table.state(), Table::State::Edit);
        press(Qt::Key_Escape); // then the edit
        QCOMPARE(rig.table.state(), Table::State::Browse);
    }

    void insertStartsANewRowAtTheEnd()
    {
        Rig rig;
        auto [a, b] = rig.grids;
        // Starts from row 1, so the test shows that the new row goes to the end and not beside the
        // current one.
        clickCell(a, 1, 0);
        press(Qt::Key_Insert);
        QCOMPARE(rig.table.state(), Table::State::Insert);
        QCOMPARE(a->model()->rowCount(), 5);
        QCOMPARE(a->currentIndex().row(), 4);
        QCOMPARE(b->currentIndex().row(), 4);
        QCOMPARE(rig.indicator(a, 4), int(DataSetModel::InsertIndicator));
        type("55");
        press(Qt::Key_Tab);
        type("New");
        // The second editor is still open here, so its text must reach the record before the post,
        // or the name would be stored empty.
        press(Qt::Key_Up); // leaving the row posts it
        QCOMPARE(rig.table.state(), Table::State::Browse);
        const std::vector<Entry> stored = rig.file.entries();
        QCOMPARE(stored.size(), size_t(5));
        // Fields that were not typed into read back as empty texts.
        QCOMPARE(stored.back(), (Entry{"55", "New", "", ""}));
    }

    void untouchedNewRowIsDroppedWhenTheFocusLeaves_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("untouched: dropped") << false;
        QTest::newRow("typed into: kept") << true;
    }

    void untouchedNewRowIsDroppedWhenTheFocusLeaves()
    {
        QFETCH(bool, typed);
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 0);
        press(Qt::Key_Insert);
        // The typed key opens an editor, and its text counts as content: the row then stays,
        // pending, when the focus goes.
        if (typed)
            type("9"); // an editor open in the new row when the focus goes
        click(rig.other);
        QCOMPARE(focused(), rig.other);
        // Leaving the grid does not post. A row with something in it waits in insert state; an
        // empty one is cancelled and its row taken out of the model.
        QCOMPARE(rig.table.state(), typed ? Table::State::Insert : Table::State::Browse);
        QCOMPARE(a->model()->rowCount(), typed ? 5 : 4);
        // The same in both cases: the file holds the four entries, since even the kept row has not
        // been posted.
        QCOMPARE(rig.file.entries(), kEntries);
    }

    void newRowSurvivesAnotherWindowComingToTheFront()
    {
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 0, 0);
        press(Qt::Key_Insert);
        // A window without a parent, so the focus leaves the grid because another window becomes
        // active and not because of a move within the same window. That difference is what keeps
        // the untouched row.
        QWidget elsewhere;
        auto* box = new QLineEdit(&elsewhere);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        box->setFocus();
        QCOMPARE(rig.table.state(), Table::State::Insert);
    }

    // Also while a cell's editor is open: the editor's text is given up
    // (the line editor's own Ctrl+Delete, deleting a word, never sees it).
    void ctrlDeleteAsksFirst_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("OK deletes") << true << false;
        QTest::newRow("Cancel keeps") << false << false;
        QTest::newRow("editor open, OK deletes") << true << true;
        QTest::newRow("editor open, Cancel keeps") << false << true;
    }

    void ctrlDeleteAsksFirst()
    {
        QFETCH(bool, ok);
        QFETCH(bool, editorOpen);
        Rig rig;
        DBGrid* a = rig.grids[0];
        clickCell(a, 1, 2);
        if (editorOpen) {
            press(Qt::Key_F2);
            press(Qt::Key_End);
            type(QStringLiteral("zz"));
            QVERIFY(a->indexWidget(a->currentIndex()));
        }
        rig.messages.answerNext(ok);
        press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rig.messages.shown().size(), 1);
        QCOMPARE(rig.messages.shown()[0].kind, platform::ui::MessageBox::Kind::Confirmation);
        QCOMPARE(rig.messages.shown()[0].text, QStringLiteral("Delete record?"));
        std::vector<Entry> expected = kEntries;
        if (ok)
            expected.erase(expected.begin() + 1);
        QCOMPARE(rig.file.entries(), expected);
        QCOMPARE(a->model()->rowCount(), int(expected.size()));
        QCOMPARE(a->currentIndex().row(), 1);
        QCOMPARE(rig.cell(a, 1, 0), expected[1].num);
        QCOMPARE(rig.cell(a, 1, 2), expected[1].family);
        QVERIFY(!a->indexWidget(a->currentIndex()));
    }

    void ctrlDeleteOnAnEmptyTableAsksNothing()
    {
        // An explicit empty list, as the default argument would put the four entries into the
        // file.
        Rig rig(std::vector<Entry>{});
        press(Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(rig.messages.texts().isEmpty());
    }

    void rowThatCannotBePostedStaysPendingAndCurrent()
    {
        Rig rig;
        // The index makes the database refuse a second record with the same number, which gives
        // the post a way to fail.
        rig.file.exec("CREATE UNIQUE INDEX one_number ON bank (num)");
        DBGrid* a = rig.grids[0];
        clickCell(a, 1, 0);
        // Replaces the 2 of the second entry by 1, which is taken already. Nothing is refused
        // while typing; the failure comes when Down tries to post.
        press(Qt::Key_F2);
        press(Qt::Key_Backspace);
        type("1"); // the number of the first entry
        press(Qt::Key_Down);
        QCOMPARE(rig.messages.errors().size(), 1);
        QVERIFY2(rig.messages.errors()[0].startsWith("Table1: "), qPrintable(rig.messages.errors()[0]));
        // The failed post stops the move as well: the record stays in edit state on row 1 with its
        // typed value, and the file is untouched.
        QCOMPARE(rig.table.state(), Table::State::Edit);
        QCOMPARE(rig.table.recNo(), 1);
        QCOMPARE(a->currentIndex().row(), 1);
        QCOMPARE(rig.file.entries(), kEntries);
        // Corrected, it goes in.
        press(Qt::Key_F2);
        press(Qt::Key_End);
        type("0");
        press(Qt::Key_Down);
        QCOMPARE(rig.file.entries()[1].num, QStringLiteral("10"));
    }

    // A press in the indicator column moves to that row and keeps the column;
    // dragging over the indicator column with the button held moves nothing
    // (QTableView would select each row entered, putting the cursor in the
    // first column).
    void indicatorColumnKeepsTheColumn()
    {
        Rig rig;
        DBGrid* a = rig.grids[0];
        // Column 2 is chosen because a cursor put in the first column would then be noticed.
        clickCell(a, 0, 2);
        QHeaderView* indicator = a->verticalHeader();
        auto rowCentre = [&](int row) {
            return QPoint(indicator->width() / 2, indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2);
        };
        QTest::mousePress(indicator->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(a->currentIndex(), a->model()->index(1, 2));
        QCOMPARE(rig.table.recNo(), 1);
        // A move event has no button of its own, hence NoButton, while the second value says that
        // the left one is held down. It is sent straight to the header's viewport and handled
        // before the next line.
        QMouseEvent drag(QEvent::MouseMove, rowCentre(3), indicator->viewport()->mapToGlobal(rowCentre(3)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(indicator->viewport(), &drag);
        QTest::mouseRelease(indicator->viewport(), Qt::LeftButton, {}, rowCentre(3));
        // Still row 1, where the button went down, although it was dragged to and released over
        // row 3.
        QCOMPARE(a->currentIndex(), a->model()->index(1, 2));
        QCOMPARE(rig.table.recNo(), 1);
    }

    // The title row and the indicator column are one flat colour, the
    // form's FixedColor, as the cells are their colour: the style's shaded
    // header buttons showed other colours (254,238,229 to 250,229,217 over
    // 254,225,207). Sampled away from the titles' text and the marks.
    void fixedCellsAreFlat_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }

    void fixedCellsAreFlat()
    {
        QFETCH(Qt::LayoutDirection, direction);
        Rig rig(kEntries, direction);
        DBGrid* a = rig.grids[0];
        const QColor fixed(254, 225, 207);
        a->setFixedColor(fixed);
        paintPending();
        const QImage image = a->grab().toImage();
        QHeaderView* titles = a->horizontalHeader();
        QHeaderView* indicator = a->verticalHeader();
        QList<QPoint> samples;
        for (int column = 0; column < titles->count(); ++column) {
            // The end of the section the title does not reach, near the top
            // and the bottom of the row.
            const int start = titles->sectionViewportPosition(column);
            const int size = titles->sectionSize(column);
            const int x = direction == Qt::RightToLeft ? start + 4 : start + size - 5;
            for (int y : {2, titles->height() - 3})
                samples << titles->mapTo(a, QPoint(x, y));
        }
        for (int row = 1; row < indicator->count(); ++row) { // row 0 holds the mark
            const int top = indicator->sectionViewportPosition(row);
            for (int dy : {2, indicator->sectionSize(row) / 2, indicator->sectionSize(row) - 3})
                samples << indicator->mapTo(a, QPoint(indicator->width() / 2, top + dy));
        }
        for (const QPoint& p : std::as_const(samples)) {
            const QColor got = image.pixelColor(p * image.devicePixelRatio());
            QVERIFY2(got == fixed, qPrintable(QStringLiteral("at %1,%2: %3,%4,%5")
                                                  .arg(p.x()).arg(p.y()).arg(got.red()).arg(got.green()).arg(got.blue())));
        }
    }

    void rightToLeft()
    {
        Rig rig(kEntries, Qt::RightToLeft);
        DBGrid* a = rig.grids[0];
        // The indicator column at the right edge, the columns leftwards in order.
        QVERIFY(a->verticalHeader()->geometry().left() > a->viewport()->geometry().right());
        QVERIFY(a->columnViewportPosition(0) > a->columnViewportPosition(1));
        QVERIFY(a->columnViewportPosition(1) > a->columnViewportPosition(2));
        // A point just inside the right edge belongs to the first column, so the columns begin at
        // the right with no gap before them.
        QCOMPARE(a->columnAt(a->viewport()->width() - 2), 0);
        // An editor keeps its text where the cell shows it.
        clickCell(a, 1, 1);
        type("Zed");
        auto* editor = qobject_cast<QLineEdit*>(focused());
        QVERIFY(editor);
        // Without the absolute flag Qt would exchange left and right in this layout. Asking for it
        // here makes sure the editor's text really sits at the right, as the cell's does.
        QCOMPARE(editor->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
                 Qt::AlignRight | Qt::AlignAbsolute);
        // The first Escape closes the editor and the second cancels the edit, so the arrow keys
        // below start from a record in browse state.
        press(Qt::Key_Escape);
        press(Qt::Key_Escape);
        // Left and Right exchanged: Left goes to the next column.
        clickCell(a, 0, 0);
        press(Qt::Key_Left);
        QCOMPARE(a->currentIndex().column(), 1);
        press(Qt::Key_Right);
        QCOMPARE(a->currentIndex().column(), 0);
    }

    void cellsFollowChangesMadeElsewhere()
    {
        Rig rig;
        DBGrid* b = rig.grids[1];
        rig.table.moveTo(2);
        rig.table.edit();
        rig.table.setFieldValue("name", "Changed");
        // The edit is made on the table directly and not yet posted, and the grid shows the new
        // value all the same.
        QCOMPARE(rig.cell(b, 2, 1), QStringLiteral("Changed"));
        rig.table.post();
        // Sara and Reza pass the filter, in that order, so Reza's changed name moves from row 2 to
        // row 1. The cursor was on row 2 before and is on row 0 once the filter is on.
        rig.table.setFilter("family='Ahmadi'");
        rig.table.setFiltered(true);
        QCOMPARE(b->model()->rowCount(), 2);
        QCOMPARE(rig.cell(b, 1, 1), QStringLiteral("Changed"));
        QCOMPARE(b->currentIndex().row(), 0);
    }
};

// Supplies main with an application object and runs the class above. The class is declared in a
// source file, so the code moc generates for it has to be included after it.
QTEST_MAIN(GridTest)
#include "tst_grid.moc"
