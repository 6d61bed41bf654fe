#include "platform/ui/GridAccessible.h"

#include "platform/ui/DBGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

namespace platform::ui {
namespace {

// The grid's children are numbered as Qt's own table views number theirs
// (row by row, the title row first and the indicator column first in each
// row), so the focus events Qt's view sends for a cell name the same child.
int childIndex(const DBGrid* grid, int viewRow, int column)
{
    return (viewRow + 1) * (grid->model()->columnCount() + 1) + column + 1;
}

bool editing(const DBGrid* grid)
{
    return grid->isEditing() && grid->indexWidget(grid->currentIndex());
}

QRect globalRect(const QWidget* widget, const QRect& local)
{
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// A cell of the grid as a screen reader sees it: a value cell, a column
// title, an indicator cell, or the corner where the two fixed lines meet. A
// value or indicator cell is a record's (0 first, among all the grid lists),
// wherever the grid's window stands: on screen it is the child of the grid
// its row gives, off screen it is found through the table interface only.
class GridItem : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    enum class Kind { Cell, ColumnTitle, Indicator, Corner };

    GridItem(DBGrid* grid, Kind kind, int record, int column)
        : grid_(grid), kind_(kind), record_(record), column_(column)
    {
    }

    bool isValid() const override
    {
        if (!grid_)
            return false;
        const bool rowOk = kind_ == Kind::ColumnTitle || kind_ == Kind::Corner || record_ < grid_->recordCount();
        const bool columnOk =
            kind_ == Kind::Indicator || kind_ == Kind::Corner || column_ < grid_->model()->columnCount();
        return rowOk && columnOk;
    }
    // The grid's row that shows the record; -1 while it is off screen.
    int viewRow() const { return grid_ ? grid_->rowOfRecord(record_) : -1; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        switch (kind_) {
        case Kind::Cell:
            return grid_->recordText(record_, column_);
        case Kind::ColumnTitle:
            return grid_->model()->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
        case Kind::Indicator:
        case Kind::Corner:
            return {};
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QHeaderView* titles = grid_->horizontalHeader();
        QHeaderView* rows = grid_->verticalHeader();
        const int row = viewRow();
        if ((kind_ == Kind::Cell || kind_ == Kind::Indicator) && row < 0)
            return {}; // off screen
        switch (kind_) {
        case Kind::Cell:
            return globalRect(grid_->viewport(), grid_->visualRect(grid_->model()->index(row, column_)));
        case Kind::ColumnTitle:
            // Where the title is drawn: the header places a right-to-left
            // grid's sections from the right, as the cells are.
            return globalRect(titles->viewport(), QRect(titles->sectionViewportPosition(column_), 0,
                                                        titles->sectionSize(column_), titles->height()));
        case Kind::Indicator:
            return globalRect(rows->viewport(), QRect(0, rows->sectionViewportPosition(row), rows->width(),
                                                      rows->sectionSize(row)));
        case Kind::Corner:
            return globalRect(grid_, QRect(grid_->isRightToLeft() ? grid_->width() - rows->width() : 0, 0,
                                           rows->width(), titles->height()));
        }
        return {};
    }

    QAccessible::Role role() const override
    {
        switch (kind_) {
        case Kind::Cell:
            return QAccessible::Cell;
        case Kind::ColumnTitle:
            return QAccessible::ColumnHeader;
        case Kind::Indicator:
            return QAccessible::RowHeader;
        case Kind::Corner:
            return QAccessible::Pane;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = rect();
        const QRect view = globalRect(grid_, grid_->rect());
        if (!grid_->isVisible() || !view.intersects(shown))
            s.invisible = s.offscreen = true;
        if (kind_ == Kind::Cell) {
            s.focusable = true;
            s.editable = true;
            const int row = viewRow();
            const bool current = row >= 0 && grid_->currentIndex() == grid_->model()->index(row, column_);
            s.focused = current && grid_->hasFocus() && !editing(grid_);
            s.active = current;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableCellInterface && kind_ == Kind::Cell)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // The cell's place, counted in the grid's records.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleInterface* grid = parent();
        QAccessibleInterface* title = grid ? grid->child(column_ + 1) : nullptr;
        return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override
    {
        QAccessibleInterface* grid = parent();
        const int row = viewRow();
        QAccessibleInterface* indicator =
            grid && row >= 0 ? grid->child((row + 1) * (grid_->model()->columnCount() + 1)) : nullptr;
        return indicator ? QList<QAccessibleInterface*>{indicator} : QList<QAccessibleInterface*>{};
    }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return record_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    Kind kind() const { return kind_; }
    int record() const { return record_; }
    int column() const { return column_; }
    const DBGrid* grid() const { return grid_.data(); }

private:
    QPointer<DBGrid> grid_;
    Kind kind_;
    int record_; // -1 for the title row
    int column_; // -1 for the indicator column
};

// The grid's viewport stands, while a cell is typed into, for that cell: the
// editor's parent is the viewport, so the editor is found under its cell and
// the cell above it, in one tree.
class EditedCell : public QAccessibleWidget, public QAccessibleTableCellInterface {
public:
    explicit EditedCell(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::Cell) {}

    DBGrid* grid() const { return static_cast<DBGrid*>(widget()->parentWidget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name && t != QAccessible::Value)
            return {};
        return grid()->currentIndex().data(Qt::DisplayRole).toString();
    }
    QRect rect() const override
    {
        return globalRect(widget(), grid()->visualRect(grid()->currentIndex()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = s.editable = s.active = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleInterface* table = this->table();
        QAccessibleInterface* title = table ? table->child(columnIndex() + 1) : nullptr;
        return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return grid()->currentIndex().column(); }
    int rowIndex() const override { return grid()->recordOfRow(grid()->currentIndex().row()); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(grid()); }
};

class GridTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTable(DBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridTable() override { forgetChildren(); }

    DBGrid* grid() const { return static_cast<DBGrid*>(widget()); }
    int columns() const { return grid()->model()->columnCount(); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int childCount() const override { return (grid()->model()->rowCount() + 1) * (columns() + 1); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int width = columns() + 1;
        const int row = index / width - 1;
        const int column = index % width - 1;
        DBGrid* g = grid();
        if (row >= 0 && column >= 0 && editing(g) && g->currentIndex() == g->model()->index(row, column))
            return QAccessible::queryAccessibleInterface(g->viewport());
        GridItem::Kind kind = GridItem::Kind::Cell;
        if (row < 0)
            kind = column < 0 ? GridItem::Kind::Corner : GridItem::Kind::ColumnTitle;
        else if (column < 0)
            kind = GridItem::Kind::Indicator;
        return item(kind, row < 0 ? -1 : g->recordOfRow(row), column);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == grid()->viewport())
            return childIndex(grid(), grid()->currentIndex().row(), grid()->currentIndex().column());
        const auto* item = dynamic_cast<const GridItem*>(child);
        if (!item || item->grid() != grid())
            return -1;
        // A record's cell is a child while the window shows the record.
        const int row = item->record() < 0 ? -1 : grid()->rowOfRecord(item->record());
        if (item->record() >= 0 && row < 0)
            return -1;
        return childIndex(grid(), row, item->column());
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = grid()->indexAt(at);
        return index.isValid() ? child(childIndex(grid(), index.row(), index.column())) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        DBGrid* g = grid();
        const QModelIndex current = g->currentIndex();
        if (!current.isValid())
            return nullptr;
        QAccessibleInterface* cell = child(childIndex(g, current.row(), current.column()));
        if (editing(g))
            if (QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(g->indexWidget(current)))
                return editor;
        return cell;
    }

    // The table, counted in records.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Any record's cell, on screen or not: a screen reader asks for the
    // table's rows by their place in the whole result.
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || row >= grid()->recordCount() || column < 0 || column >= columns())
            return nullptr;
        const int viewRow = grid()->rowOfRecord(row);
        if (viewRow >= 0)
            return child(childIndex(grid(), viewRow, column));
        return item(GridItem::Kind::Cell, row, column);
    }
    QString columnDescription(int column) const override
    {
        return grid()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return columns(); }
    int rowCount() const override { return grid()->recordCount(); }
    int selectedCellCount() const override { return 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetChildren(); }

private:
    // The one interface of a record's cell (or of a title, the corner, a
    // record's indicator), made when first asked for.
    QAccessibleInterface* item(GridItem::Kind kind, int record, int column) const
    {
        const Key key = (quint64(kind) << 56) | (quint64(quint32(record + 1)) << 20) | quint64(column + 1);
        if (auto found = children_.constFind(key); found != children_.constEnd())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found.value()))
                return known;
        // A screen reader walking a large table far from the screen: the
        // cells it left are made anew if it comes back.
        if (children_.size() >= kMostItems)
            forgetChildren();
        auto* made = new GridItem(grid(), kind, record, column);
        children_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Rows and columns have moved: every cell is made anew when asked for.
    void forgetChildren() const
    {
        const auto ids = children_;
        children_.clear();
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    using Key = quint64; // the kind, the record and the column, each with room for -1
    static constexpr qsizetype kMostItems = 4096;
    mutable QHash<Key, QAccessible::Id> children_;
};

} // namespace

QAccessibleInterface* gridAccessibleInterface(const QString& className, QObject* object)
{
    if (className == u"platform::ui::DBGrid")
        return new GridTable(static_cast<DBGrid*>(object));
    if (className == u"QWidget" && object->objectName() == u"qt_scrollarea_viewport" &&
        qobject_cast<DBGrid*>(object->parent()))
        return new EditedCell(static_cast<QWidget*>(object));
    return nullptr;
}

void reportCurrentCell(DBGrid* grid)
{
    const QModelIndex current = grid->currentIndex();
    if (!QAccessible::isActive() || !current.isValid() || !grid->hasFocus())
        return;
    QAccessibleEvent event(grid, QAccessible::Focus);
    event.setChild(childIndex(grid, current.row(), current.column()));
    QAccessible::updateAccessibility(&event);
}

} // namespace platform::ui
