#include "platform/ui/DBGrid.h"

#include "platform/ui/Announcer.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/MessageBox.h"

#include <QLineEdit>

// Editing in place: a cell's editor and what it writes into the record (also
// when a command elsewhere resolves the record while the editor is open), a
// pending edit or new record given up, a record deleted or begun, and what a
// screen reader is told of a save.

namespace platform::ui {

using db::Table;

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    Table* t = table();
    if (!t || !t->active())
        return false;
    // A key typed into a cell starts the editor with that key, which changes
    // the record at once: it goes into edit state first, and where the table
    // refuses (the file damaged, say) no editor is started. An error box
    // shown from inside an open editor's key press would take the focus from
    // it, and the view would delete the editor under its own key press.
    if (trigger == AnyKeyPressed && t->state() == Table::State::Browse && !guarded([t] { t->edit(); }))
        return false;
    return QTableView::edit(index, trigger, event);
}

bool DBGrid::submitEditor()
{
    const QModelIndex index = currentIndex();
    auto* editor = state() == EditingState ? qobject_cast<QLineEdit*>(indexWidget(index)) : nullptr;
    if (!editor)
        return true;
    if (!model_->setData(index, editor->text(), Qt::EditRole))
        return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::writeEditorIntoRecord()
{
    const QModelIndex index = currentIndex();
    auto* editor = state() == EditingState ? qobject_cast<QLineEdit*>(indexWidget(index)) : nullptr;
    if (!editor || !model_->isCurrentRecord(index.row()) || model_->table() != writesInto_)
        return;
    model_->writeValue(index, editor->text());
}

void DBGrid::startFieldEdit()
{
    Table* t = table();
    if (!t || !t->active() || t->state() != Table::State::Browse)
        return;
    try {
        t->edit();
    } catch (...) {
        // Called from the editor's own key press: the editor is closed, its
        // text given up, and the error shown once that press is over (see
        // edit()).
        QMetaObject::invokeMethod(
            this,
            [this, error = std::current_exception()] {
                if (QWidget* editor = indexWidget(currentIndex()))
                    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                showException(error);
            },
            Qt::QueuedConnection);
    }
}

void DBGrid::cancelPending()
{
    Table* t = table();
    if (t && t->active() && (t->state() == Table::State::Insert || t->state() == Table::State::Edit))
        guarded([t] { t->cancel(); });
}

void DBGrid::deleteCurrent()
{
    Table* t = table();
    if (!t || t->isEmpty())
        return;
    if (!MessageBox::confirm(QStringLiteral("Delete record?"), describeRecord(t->recNo())))
        return;
    if (guarded([t] { t->remove(); }))
        announce(this, deletedText(t->isEmpty() ? 0 : t->recordCount()));
}

QString DBGrid::deletedText(int left)
{
    // One and many apart in the English; the catalogue gives each its words.
    if (left == 0)
        return QCoreApplication::translate("Announcer", "Record deleted; the grid is empty");
    return left == 1 ? QCoreApplication::translate("Announcer", "Record deleted; 1 record left")
                     : QCoreApplication::translate("Announcer", "Record deleted; %1 records left").arg(left);
}

void DBGrid::appendAtEnd()
{
    // A new row shows nothing a screen reader could read out, so it is told
    // of the row itself (after the save of the one left, where there was one).
    Table* t = table();
    if (t && t->active())
        postingStep([t] { t->append(); },
                    QCoreApplication::translate("Announcer", "New record"));
}

void DBGrid::postingStep(const std::function<void()>& step, const QString& told)
{
    Table* t = table();
    const auto pending = [t] { return t && t->active() && t->state() != Table::State::Browse && t->modified(); };
    const bool before = pending();
    if (!guarded(step))
        return;
    QStringList said;
    if (before && !pending())
        said << QCoreApplication::translate("Announcer", "Saved");
    if (!told.isEmpty())
        said << told;
    // One announcement: a second one at once would take the first one's place.
    if (!said.isEmpty())
        announce(this, said.join(QCoreApplication::translate("Announcer", "; ", "between two things told at once")));
}

} // namespace platform::ui
