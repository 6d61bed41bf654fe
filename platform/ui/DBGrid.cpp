#include "platform/ui/DBGrid.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/CellDelegate.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/FixedCells.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridAccessible.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QToolTip>

namespace platform::ui {

using db::DataSource;
using db::Table;

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(this))
{
    installAccessibleInterfaces();
    setHorizontalHeader(new FixedCells(Qt::Horizontal, this));
    setVerticalHeader(new IndicatorHeader(this));
    setModel(model_);
    setItemDelegate(new CellDelegate(this));

    // The current cell is the only mark; it follows the table's cursor.
    setSelectionMode(NoSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    setUpRowHeader();

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setHighlightSections(false);
    titles->setSectionsMovable(false);
    titles->setSectionsClickable(false);

    // Columns the user sized keep their widths while only the rows change.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        shownColumns_ = model_->columns();
        columnWidths_.clear();
        for (int i = 0; i < horizontalHeader()->count(); ++i)
            columnWidths_.append(horizontalHeader()->sectionSize(i));
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (shownColumns_.isEmpty() || shownColumns_ != model_->columns() ||
            columnWidths_.size() != horizontalHeader()->count()) {
            applyColumnWidths();
            return;
        }
        for (int i = 0; i < columnWidths_.size(); ++i)
            horizontalHeader()->resizeSection(i, columnWidths_[i]);
    });
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::focusChanged);
    // The vertical scroll bar runs over the whole result (see syncScrollBar);
    // its moves move the window, never Qt's view (see scrollContentsBy).
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DBGrid::scrolled);
    connect(model_, &DataSetModel::windowChanged, this, &DBGrid::syncScrollBar);
    // Rows listed anew or gone under a grid that keeps the focus: the cell
    // now marked is the one a screen reader is on.
    connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::reportCurrentCellSoon);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &DBGrid::reportCurrentCellSoon);
    applyRowHeight();
    applyDirection();
    applyEmptyAreaColor();
}

DBGrid::~DBGrid() = default;

DataSource* DBGrid::dataSource() const
{
    return source_;
}

void DBGrid::setDataSource(DataSource* source)
{
    source_ = source;
    if (bound_ || isVisible())
        bind();
}

void DBGrid::showEvent(QShowEvent* event)
{
    if (geometriesPending_)
        updateGeometries();
    if (!bound_) {
        bind();
    } else if (model_->suspended()) {
        model_->setSuspended(false);
        showRecordsFrom(hiddenTop_);
        followTable(); // moves the window only when the current record is not in it
    }
    QTableView::showEvent(event);
}

void DBGrid::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    // A cell editor losing the focus as its window goes has put its text into
    // the record by now; one still open would go with the rows, text and all.
    if (!bound_ || state() == EditingState)
        return;
    hiddenTop_ = model_->windowBase();
    model_->setSuspended(true);
}

void DBGrid::bind()
{
    bound_ = true;
    DataSource* source = source_;
    for (const auto& link : std::as_const(links_))
        disconnect(link);
    links_.clear();
    model_->setDataSource(source);
    if (Table* t = table(); t && t != writesInto_) {
        // A command that posts or gives up the record (the list command, a
        // search, a save) takes what the cell's editor holds first: the
        // editor keeps the keyboard while another window's menu is clicked.
        writesInto_ = t;
        t->addPendingValueWriter(this, [this] { writeEditorIntoRecord(); });
    }
    if (source) {
        // After the model's own links, so the rows are in place when the grid
        // puts its current cell on them.
        links_ << connect(source, &DataSource::currentChanged, this, &DBGrid::followTable)
               << connect(source, &DataSource::rowsReset, this, &DBGrid::followTable)
               << connect(source, &DataSource::stateChanged, this, &DBGrid::followTable)
               << connect(source, &DataSource::dataSetChanged, this, &DBGrid::followTable);
    }
    followTable();
}

Table* DBGrid::table() const
{
    return model_->table();
}

QList<GridColumn> DBGrid::columns() const
{
    return model_->columns();
}

void DBGrid::setColumns(const QList<GridColumn>& columns)
{
    model_->setColumns(columns);
    followTable();
}

QFont DBGrid::titleFont() const
{
    return horizontalHeader()->font();
}

void DBGrid::setTitleFont(const QFont& font)
{
    horizontalHeader()->setFont(font);
    applyColumnWidths();
}

QColor DBGrid::fixedColor() const
{
    return horizontalHeader()->palette().color(QPalette::Button);
}

void DBGrid::setFixedColor(const QColor& color)
{
    QList<QWidget*> fixed{horizontalHeader(), verticalHeader()};
    // The corner where the title row meets the indicator column.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        fixed.append(corner);
    for (QWidget* widget : fixed) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Button, color);
        widget->setPalette(palette);
    }
}

int DBGrid::defaultColumnWidth(int column) const
{
    const QFontMetrics cells(font());
    int width = kDefaultDisplayChars * cells.horizontalAdvance(u'0') + 4;
    const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QFontMetrics titles(titleFont());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    return qMax(width, titles.horizontalAdvance(title) + 2 * margin + 4);
}

bool DBGrid::event(QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange)
        applyProperty(static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName());
    return QTableView::event(event);
}

bool DBGrid::viewportEvent(QEvent* event)
{
    // A cell too narrow for its value (a long number, an address) shows the
    // whole of it as a tooltip; a cell that shows all of it shows none.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
        const QRect cell = visualRect(index);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = cell;
        option.text = text;
        option.features |= QStyleOptionViewItem::HasDisplay;
        const int room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).width();
        if (!text.isEmpty() && option.fontMetrics.horizontalAdvance(text) > room)
            QToolTip::showText(help->globalPos(), text, viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void DBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyRowHeight();
        applyColumnWidths();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        applyDirection();
    } else if (event->type() == QEvent::PaletteChange) {
        applyEmptyAreaColor();
    }
}

void DBGrid::applyDirection()
{
    // Titles stand at the leading edge: the header does not mirror an
    // alignment by itself as the cells do.
    horizontalHeader()->setDefaultAlignment((isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void DBGrid::applyEmptyAreaColor()
{
    // Past the last column and below the last row the grid shows its own
    // colour, not the window's.
    const QColor base = palette().color(QPalette::Base);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        QPalette p = header->palette();
        if (p.color(QPalette::Window) == base)
            continue;
        p.setColor(QPalette::Window, base);
        header->setPalette(p);
    }
}

void DBGrid::applyRowHeight()
{
    // One height for every row, so no row is ever measured.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void DBGrid::applyColumnWidths()
{
    // A window still being built has not given the grid its fonts yet: the
    // widths follow when it tells the grid of them (changeEvent).
    if (fontChangesHeld(this))
        return;
    const QList<GridColumn> shown = model_->columns();
    QHeaderView* titles = horizontalHeader();
    for (int i = 0; i < shown.size() && i < titles->count(); ++i)
        titles->resizeSection(i, shown[i].width > 0 ? shown[i].width : defaultColumnWidth(i));
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The item view's own handling commits an open editor into the record
    // it belongs to. The table view's, which it passes over, would also tell
    // assistive technology that the new cell took the focus even when the
    // mark moves in a grid the user is not in (a search from its box, a
    // move made in another window): a screen reader would leave the control
    // the user is in. The grid reports its cell itself, when it has the focus.
    QAbstractItemView::currentChanged(current, previous);
    reportCurrentCell(this);
    if (current.isValid())
        column_ = current.column();
    if (following_ || model_->updating() || !current.isValid())
        return;
    Table* t = table();
    const int record = model_->recordOfRow(current.row());
    if (!t || !t->active() || record < 0 || record == t->recNo())
        return;
    // Leaving a row writes its pending change; when that fails the grid
    // stays on it.
    postingStep([&] { t->moveTo(record); });
    followTable();
}

QString DBGrid::describeRow(int viewRow) const
{
    return describeRecord(model_->recordOfRow(viewRow));
}

QString DBGrid::describeRecord(int record) const
{
    QStringList parts;
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString value = model_->recordValue(record, column);
        parts << model_->headerData(column, Qt::Horizontal).toString() + u' ' + value;
    }
    return parts.join(QStringLiteral("، "));
}

void DBGrid::reportCurrentCellSoon()
{
    // After Qt's own report of the grid taking the focus, which names the
    // table and not the cell.
    if (hasFocus())
        QMetaObject::invokeMethod(this, [this] { reportCurrentCell(this); }, Qt::QueuedConnection);
}

bool DBGrid::owns(const QWidget* widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

void DBGrid::focusChanged(QWidget* old, QWidget* now)
{
    // The grid took the focus (from another control, from its own editor
    // as an edit ends, with its window): a screen reader is told the cell.
    if (now == this)
        reportCurrentCellSoon();
    // Leaving the grid for another control of its window; a window coming to
    // the front (a message box, another window) is not leaving it.
    if (!owns(old) || owns(now) || !now || now->window() != window())
        return;
    Table* t = table();
    if (t && t->active() && t->state() == Table::State::Insert && !t->modified())
        guarded([t] { t->cancel(); });
}

} // namespace platform::ui
