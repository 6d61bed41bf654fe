#include "platform/ui/CellDelegate.h"

#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

namespace platform::ui {

CellDelegate::CellDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The editor is made holding the cell's value, all of it selected,
    // so that its caret never moves before it has the focus (setting the
    // text would move it): a screen reader that sees an editor's caret
    // move follows it there at once, and then says nothing of the editor
    // (not its name, the column's title) as it takes the focus.
    auto* editor = new QLineEdit(index.data(Qt::EditRole).toString(), parent);
    if (!editor->text().isEmpty())
        editor->selectAll();
    editor->setFrame(false);
    // A cell's whole value, however long: Qt's default limit would cut it
    // at 32,767 characters, and the cut value would be posted. Setting it
    // sets the text again; an empty editor has no selection to keep its
    // caret still then, so it takes the limit once it has the focus.
    if (editor->hasSelectedText())
        editor->setMaxLength(std::numeric_limits<int>::max());
    else
        QMetaObject::invokeMethod(
            editor, [editor] { editor->setMaxLength(std::numeric_limits<int>::max()); }, Qt::QueuedConnection);
    // Where the cell shows its text, whatever script is typed (a line
    // edit would otherwise follow its text's direction).
    const auto cell = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    editor->setAlignment(QStyle::visualAlignment(grid_->layoutDirection(), cell) | Qt::AlignAbsolute);
    // A screen reader reads the editor as the cell it stands in: by its
    // column's title, with the value being typed.
    editor->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
    QObject::connect(editor, &QLineEdit::textEdited, grid_, [grid = grid_] { grid->startFieldEdit(); });
    return editor;
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The editor already holds the value it was made with.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->text() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

void CellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index == grid_->currentIndex() && grid_->owns(QApplication::focusWidget()))
        option->state |= QStyle::State_Selected;
}

bool CellDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && DBGrid::leavesGrid(static_cast<QKeyEvent*>(event)))
        return false; // for the grid, which moves the focus on; leaving commits the editor
    if (event->type() == QEvent::KeyPress && DBGrid::deletesRecord(static_cast<QKeyEvent*>(event))) {
        // The grid's delete, not the line editor's word delete. The
        // editor's text is given up first: the question takes the focus,
        // which would otherwise put the text into the record.
        if (auto* editor = qobject_cast<QWidget*>(object))
            grid_->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        grid_->setFocus();
        grid_->deleteCurrent();
        return true;
    }
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return QStyledItemDelegate::eventFilter(object, event);
    // The first Escape takes back what was typed into the cell; with
    // nothing typed, it gives up the record's pending edit as well.
    const auto* editor = qobject_cast<QLineEdit*>(object);
    const bool typed = editor && editor->isModified();
    const bool handled = QStyledItemDelegate::eventFilter(object, event);
    if (!typed)
        grid_->cancelPending();
    return handled;
}

} // namespace platform::ui
