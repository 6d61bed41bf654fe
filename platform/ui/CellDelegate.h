#pragma once

#include <QStyledItemDelegate>

namespace platform::ui {

class DBGrid;

// Paints the current cell as marked while the grid has the focus, and opens
// plain line editors that put the record into edit state on the first change.
// The keys a cell editor leaves to the grid (Ctrl+Tab, Ctrl+Delete) and its
// Escape, which gives up the record's pending edit once nothing is typed, are
// filtered here, before the editor sees them.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(DBGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    DBGrid* grid_;
};

} // namespace platform::ui
