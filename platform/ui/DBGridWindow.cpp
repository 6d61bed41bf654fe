#include "platform/ui/DBGrid.h"

#include "platform/ui/ErrorHandler.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <QScrollBar>

// The window of rows the grid holds: where it stands in the whole result, the
// scroll bar that shows and moves it, and the table's cursor moving it.
//
// Qt's view sees only the window, which fits the viewport, so it never scrolls
// vertically itself: its vertical scroll bar is the grid's, ranging over the
// whole result with the top row's place as its value (a wheel turn, a drag, a
// click in the trough all move that value), and the view's own vertical
// scrolling of its contents is turned into nothing.

namespace platform::ui {

using db::Table;

int DBGrid::pageRows() const
{
    const int height = verticalHeader()->defaultSectionSize();
    return qMax(1, height > 0 ? viewport()->height() / height : 1);
}

int DBGrid::windowRows() const
{
    // The rows the viewport could show were there no horizontal scroll bar,
    // the one cut by the bottom edge, and one more. Qt's table view leaves
    // out the horizontal scroll bar when its rows and columns would all fit
    // a viewport without scroll bars: a window as tall as that never fits
    // it while the result has more rows, so the view measures its columns
    // against the width the grid's vertical scroll bar leaves, and the
    // window's size never depends on whether the horizontal bar is shown
    // (which would make the two decide each other back and forth).
    const int height = verticalHeader()->defaultSectionSize();
    return (height > 0 ? maximumViewportSize().height() / height : 1) + 2;
}

int DBGrid::recordCount() const
{
    // Exact: the table completes its listing for it (a screen reader's row
    // count, the last row). The window and the scroll bar go by the rows
    // listed so far, and grow as the table lists more.
    const Table* t = table();
    return t && t->active() && !model_->suspended() ? t->recordCount() : model_->totalRows();
}

int DBGrid::recordOfRow(int viewRow) const
{
    return model_->recordOfRow(viewRow);
}

int DBGrid::rowOfRecord(int record) const
{
    return model_->rowOfRecord(record);
}

QString DBGrid::recordText(int record, int column) const
{
    return model_->recordValue(record, column);
}

void DBGrid::updateGeometries()
{
    // A grid off screen lays out its headers and scroll bars once shown: Qt
    // measures every column title's text each time, and a form setting a
    // grid's columns, fonts and row height asks a dozen times, at start-up,
    // for grids in hidden windows.
    if (!isVisible()) {
        geometriesPending_ = true;
        return;
    }
    geometriesPending_ = false;
    {
        // The table view sets the vertical scroll bar for the window's rows.
        QScopedValueRollback busy(settingBar_, true);
        QTableView::updateGeometries();
    }
    verticalHeader()->setOffset(0);
    if (!model_->suspended()) {
        // The viewport's height decides the window's: a taller grid shows
        // more rows, and at the end of the result no empty rows.
        const int maxBase = qMax(0, model_->totalRows() - pageRows());
        model_->setWindow(qMin(model_->windowBase(), maxBase), windowRows());
    }
    syncScrollBar();
}

void DBGrid::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    QScopedValueRollback busy(settingBar_, true);
    const int page = pageRows();
    bar->setRange(0, qMax(0, model_->totalRows() - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setValue(model_->windowBase());
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    // The window's first row stays at the top: a vertical scroll moves the
    // window (scrolled), not the cells.
    Q_UNUSED(dy);
    QTableView::scrollContentsBy(dx, 0);
}

void DBGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Horizontally as the table view does; vertically every row of the
    // window is on screen already (followTable moves the window).
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    QScopedValueRollback busy(settingBar_, true);
    QTableView::scrollTo(index, hint);
    bar->setValue(value);
}

void DBGrid::scrolled(int value)
{
    if (settingBar_)
        return;
    Table* t = table();
    QScrollBar* bar = verticalScrollBar();
    if (t && t->active() && !t->listingComplete() && value >= bar->maximum()) {
        // Scrolled to the end of the rows listed so far: the table lists the
        // rest now, and a drag to the bottom goes on to the very end.
        const bool toEnd = bar->isSliderDown();
        guarded([t] { (void)t->recordCount(); });
        model_->catchUpListing();
        if (toEnd)
            value = model_->totalRows() - pageRows();
    }
    showRecordsFrom(value);
    placeCurrent();
}

bool DBGrid::closeEditorBeforeMove()
{
    // The editor stands on a row of the window, which shows another record
    // once the window moves: what it holds goes into its record first. An
    // editor left on a record the table's cursor has already left has given
    // its text to the record by now (the pending-value writer).
    QWidget* editor = state() == EditingState ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
        return true;
    if (model_->isCurrentRecord(currentIndex().row()))
        return submitEditor();
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    return true;
}

void DBGrid::showRecordsFrom(int base)
{
    base = qBound(0, base, qMax(0, model_->totalRows() - pageRows()));
    if (base != model_->windowBase() && closeEditorBeforeMove())
        model_->setWindow(base, isVisible() ? windowRows() : model_->windowRows());
    syncScrollBar();
}

void DBGrid::placeCurrent()
{
    QScopedValueRollback busy(following_, true);
    const Table* t = table();
    const int row = t && t->active() ? model_->rowOfRecord(t->recNo()) : -1;
    const QModelIndex current = currentIndex();
    if (row < 0 || model_->columnCount() == 0) {
        // The current record is off screen (the user scrolled away from it),
        // or there is none: no cell is marked.
        if (current.isValid())
            selectionModel()->clearCurrentIndex();
        return;
    }
    const int column = current.isValid() ? current.column() : qBound(0, column_, model_->columnCount() - 1);
    const QModelIndex target = model_->index(row, column);
    if (target != current) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        scrollTo(target);
    }
}

void DBGrid::followTable()
{
    if (following_)
        return;
    const Table* t = table();
    const int record = t && t->active() ? t->recNo() : -1;
    if (record >= 0 && !model_->suspended()) {
        // The window moves with the cursor, as little as shows it whole.
        const int base = model_->windowBase();
        const int page = pageRows();
        int to = base;
        if (record < base)
            to = record;
        else if (record >= base + page)
            to = record - page + 1;
        to = qBound(0, to, qMax(0, model_->totalRows() - page));
        if (to != base)
            showRecordsFrom(to);
    }
    placeCurrent();
}

} // namespace platform::ui
