#include "platform/ui/DBGrid.h"

#include "platform/ui/FixedCells.h"

#include <QHeaderView>

// The indicator column: its presses and its repaints. It holds a section per
// row of the grid's window, never one per row of the table.

namespace platform::ui {

void DBGrid::setUpRowHeader()
{
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setHighlightSections(false);
    // A click in the indicator column moves to that row and keeps the column.
    // QTableView connects the row header's press to selecting the row and its
    // drag (sectionEntered) to a private slot that selects each row entered,
    // both putting the cursor in the first column; every connection of those
    // two signals to this view is dropped, by signal, before ours is made.
    rows->setSectionsClickable(true);
    disconnect(rows, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(rows, &QHeaderView::sectionEntered, this, nullptr);
    connect(rows, &QHeaderView::sectionPressed, this, [this](int row) {
        setCurrentIndex(model_->index(row, qBound(0, column_, model_->columnCount() - 1)));
    });
    // The table view puts the header's offset at the scroll bar's value in
    // rows when its row count changes; the value is the window's place in
    // the whole result, and the window's first row is always at the top.
    connect(rows, &QHeaderView::sectionCountChanged, this, [rows] { rows->setOffset(0); });
    // Only the section whose mark changed is repainted (see indicatorChanged).
    connect(model_, &DataSetModel::indicatorChanged, rows,
            [rows](int row) { rows->headerDataChanged(Qt::Vertical, row, row); });
}

} // namespace platform::ui
