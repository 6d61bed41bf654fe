#include "platform/ui/DBGrid.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

// The grid's keys: Insert, Ctrl+Delete, Escape, Ctrl+Tab out of the grid,
// and Down or Tab past the last row going on to a new record.

namespace platform::ui {

using db::Table;

void DBGrid::focusInEvent(QFocusEvent* event)
{
    QScopedValueRollback busy(focusing_, true);
    QTableView::focusInEvent(event);
}

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Qt's view taking the focus with no cell marked asks for the first one
    // to mark: none is, the current record is off screen (the user scrolled
    // away from it), and taking the focus moves nothing.
    if (focusing_)
        return currentIndex();
    Table* t = table();
    const int columns = model_->columnCount();
    const int record = t && t->active() ? t->recNo() : -1;
    if (record < 0 || columns == 0)
        return QTableView::moveCursor(cursorAction, modifiers);
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : qBound(0, column_, columns - 1);
    // The rows listed so far; the exact count only where it decides (the
    // last listed row may not be the last one, Ctrl+End), as asking for it
    // completes the table's listing.
    const int listed = model_->totalRows();

    // Down on the last row, and Tab from its last cell, go on to a new
    // record at the end, as Insert does (a screen reader keeps Insert for
    // itself); a new record left untouched stays the last.
    const bool lastRow = record >= listed - 1 && record == recordCount() - 1;
    const bool plain = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool down = cursorAction == MoveDown && plain && lastRow;
    const bool onward = cursorAction == MoveNext && lastRow && column == columns - 1;
    if (down || onward) {
        // What the open editor holds counts as typed into the record.
        if (!submitEditor() || (t->state() == Table::State::Insert && !t->modified()))
            return current;
        appendAtEnd();
        const int row = model_->rowOfRecord(t->recNo());
        if (t->state() != Table::State::Insert || t->recNo() != recordCount() - 1 || row < 0)
            return currentIndex(); // the record was refused and the error shown
        return model_->index(row, down ? column : 0);
    }

    // The moves between rows go over the whole result, not the window.
    const bool control = modifiers & Qt::ControlModifier;
    int target = record;
    int targetColumn = column;
    switch (cursorAction) {
    case MoveUp:
        target = record - 1;
        break;
    case MoveDown:
        target = record + 1;
        break;
    case MovePageUp:
        target = record - pageRows();
        break;
    case MovePageDown:
        target = record + pageRows();
        break;
    case MoveHome:
        targetColumn = 0;
        if (control)
            target = 0;
        break;
    case MoveEnd:
        targetColumn = columns - 1;
        if (control)
            target = recordCount() - 1;
        break;
    case MoveNext:
        if (column < columns - 1) {
            ++targetColumn;
        } else {
            target = record + 1;
            targetColumn = 0;
        }
        break;
    case MovePrevious:
        if (column > 0) {
            --targetColumn;
        } else if (record > 0) {
            target = record - 1;
            targetColumn = columns - 1;
        }
        break;
    default:
        // Left and Right (exchanged in a right-to-left grid), in the
        // current row: on screen first, if the user scrolled away from it.
        if (!current.isValid())
            followTable();
        return QTableView::moveCursor(cursorAction, modifiers);
    }
    if (target >= listed)
        target = qMin(target, recordCount() - 1);
    target = qMax(0, target);
    const int row = model_->rowOfRecord(target);
    if (row >= 0 && current.isValid())
        return model_->index(row, targetColumn); // the view moves the table (currentChanged)
    // Off the window: the table moves (leaving the row writes its pending
    // change; when that fails the grid stays on it) and the window with it.
    if (target != record) {
        if (!closeEditorBeforeMove())
            return current;
        postingStep([&] { t->moveTo(target); });
    }
    followTable();
    const int now = model_->rowOfRecord(t->recNo());
    return now >= 0 ? model_->index(now, targetColumn) : currentIndex();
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
