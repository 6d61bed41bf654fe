#include "platform/ui/DBGrid.h"

#include "platform/ui/FixedCells.h"

#include <QHeaderView>

// The indicator column: its presses, its repaints, and its room given back.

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
    // Only the section whose mark changed is repainted (see indicatorChanged).
    connect(model_, &DataSetModel::indicatorChanged, rows,
            [rows](int row) { rows->headerDataChanged(Qt::Vertical, row, row); });
}

bool DBGrid::rowHeaderWorthReleasing()
{
    const int rows = model_->rowCount();
    if (headerRows_ < kRowsWorthReleasing || rows > headerRows_ / 4) {
        headerRows_ = qMax(headerRows_, rows);
        return false;
    }
    return true;
}

void DBGrid::releaseRowHeaderSoon()
{
    // Qt's header keeps a record per row (8 bytes) and keeps their room when
    // the rows shrink, until it goes: a million rows cost a grid 8 MB while it
    // shows a search's fifty, or nothing at all while hidden. After a reset to
    // far fewer rows the grid takes a new header, set up as the old one was;
    // from the event loop, as a reset may come while the window is being
    // destroyed (the grid hidden on the way), when no widget may be made.
    // Only a grid reset while hidden: one on screen that shrank (a search)
    // mostly grows back soon (the list command), and a new header's room for
    // a million rows is then taken afresh, page by page, which cost the list
    // after a search milliseconds for a fraction of a megabyte at the window
    // benchmark's peak.
    if (releasePending_ || isVisible() || !rowHeaderWorthReleasing())
        return;
    releasePending_ = true;
    QMetaObject::invokeMethod(this, &DBGrid::releaseRowHeader, Qt::QueuedConnection);
}

void DBGrid::releaseRowHeader()
{
    releasePending_ = false;
    if (!rowHeaderWorthReleasing())
        return;
    const int rows = model_->rowCount();
    QHeaderView* old = verticalHeader();
    const QPalette palette = old->palette();
    const int height = old->defaultSectionSize();
    const bool hidden = old->isHidden();
    auto* fresh = new IndicatorHeader(this);
    fresh->setPalette(palette);
    fresh->setDefaultSectionSize(height);
    setVerticalHeader(fresh); // deletes the old one
    setUpRowHeader();
    fresh->setHidden(hidden);
    headerRows_ = rows;
    updateGeometries();
}

} // namespace platform::ui
