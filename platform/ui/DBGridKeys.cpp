#include "platform/ui/DBGrid.h"

#include <QKeyEvent>

// The grid's keys: Insert, Ctrl+Delete, Escape, Ctrl+Tab out of the grid,
// and Down or Tab past the last row going on to a new record.

namespace platform::ui {

using db::Table;

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Down on the last row, and Tab from its last cell, go on to a new
    // record at the end, as Insert does (a screen reader keeps Insert for
    // itself); a new record left untouched stays the last.
    const QModelIndex current = currentIndex();
    const bool lastRow = current.isValid() && current.row() == model_->rowCount() - 1;
    const bool plain = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool down = cursorAction == MoveDown && plain && lastRow;
    const bool onward = cursorAction == MoveNext && lastRow && current.column() == model_->columnCount() - 1;
    if (!down && !onward)
        return QTableView::moveCursor(cursorAction, modifiers);
    Table* t = table();
    // What the open editor holds counts as typed into the record.
    if (!t || !t->active() || !submitEditor() || (t->state() == Table::State::Insert && !t->modified()))
        return current;
    appendAtEnd();
    const int row = model_->rowCount() - 1;
    if (t->state() != Table::State::Insert || t->recNo() != row)
        return currentIndex(); // the record was refused and the error shown
    return model_->index(row, down ? current.column() : 0);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        appendAtEnd();
        event->accept();
        return;
    }
    if (deletesRecord(event)) {
        deleteCurrent();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // With nothing to give up, Escape is the window's.
        Table* t = table();
        if (!t || !t->active() || t->state() == Table::State::Browse) {
            event->ignore();
            return;
        }
        cancelPending();
        event->accept();
        return;
    }
    if (leavesGrid(event)) {
        // Tab stays for the cells; Ctrl+Tab takes the focus on to the
        // window's next control, past the grid's own cell-to-cell moves.
        const bool next = event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (!hasFocus())
            setFocus(); // from the grid itself: an open cell editor commits as it loses the focus
        QWidget::focusNextPrevChild(next);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DBGrid::deletesRecord(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool DBGrid::leavesGrid(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::ControlModifier && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab);
}

} // namespace platform::ui
