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
// title, an indicator cell, or the corner where the two fixed lines meet.
class GridItem : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    enum class Kind { Cell, ColumnTitle, Indicator, Corner };

    GridItem(DBGrid* grid, Kind kind, int viewRow, int column)
        : grid_(grid), kind_(kind), row_(viewRow), column_(column)
    {
    }

    bool isValid() const override
    {
        if (!grid_)
            return false;
        const QAbstractItemModel* model = grid_->model();
        const bool rowOk = kind_ == Kind::ColumnTitle || kind_ == Kind::Corner || row_ < model->rowCount();
        const bool columnOk = kind_ == Kind::Indicator || kind_ == Kind::Corner || column_ < model->columnCount();
        return rowOk && columnOk;
    }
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
            return grid_->model()->index(row_, column_).data(Qt::DisplayRole).toString();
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
        switch (kind_) {
        case Kind::Cell:
            return globalRect(grid_->viewport(), grid_->visualRect(grid_->model()->index(row_, column_)));
        case Kind::ColumnTitle:
            // Where the title is drawn: the header places a right-to-left
            // grid's sections from the right, as the cells are.
            return globalRect(titles->viewport(), QRect(titles->sectionViewportPosition(column_), 0,
                                                        titles->sectionSize(column_), titles->height()));
        case Kind::Indicator:
            return globalRect(rows->viewport(), QRect(0, rows->sectionViewportPosition(row_), rows->width(),
                                                      rows->sectionSize(row_)));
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
            const bool current = grid_->currentIndex() == grid_->model()->index(row_, column_);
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
        QAccessibleInterface* indicator =
            grid ? grid->child((row_ + 1) * (grid_->model()->columnCount() + 1)) : nullptr;
        return indicator ? QList<QAccessibleInterface*>{indicator} : QList<QAccessibleInterface*>{};
    }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return grid_ ? grid_->recordOfRow(row_) : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    Kind kind() const { return kind_; }
    int viewRow() const { return row_; }
    int column() const { return column_; }

private:
    QPointer<DBGrid> grid_;
    Kind kind_;
    int row_;
    int column_;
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
        if (auto found = children_.constFind(index); found != children_.constEnd())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found.value()))
                return known;
        GridItem::Kind kind = GridItem::Kind::Cell;
        if (row < 0)
            kind = column < 0 ? GridItem::Kind::Corner : GridItem::Kind::ColumnTitle;
        else if (column < 0)
            kind = GridItem::Kind::Indicator;
        auto* item = new GridItem(g, kind, row, column);
        children_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == grid()->viewport())
            return childIndex(grid(), grid()->currentIndex().row(), grid()->currentIndex().column());
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = children_.constBegin(); it != children_.constEnd(); ++it)
            if (it.value() == id)
                return it.key();
        return -1;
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
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        const int viewRow = grid()->rowOfRecord(row);
        if (viewRow < 0 || column < 0 || column >= columns())
            return nullptr;
        return child(childIndex(grid(), viewRow, column));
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
    // Rows and columns have moved: every cell is made anew when asked for.
    void forgetChildren()
    {
        const auto ids = children_;
        children_.clear();
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable QHash<int, QAccessible::Id> children_;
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
