/*
 * Swaps in its own accessibility update handler and turns each event Qt reports into a plain
 * record that tests can query later. Qt takes a bare function pointer here, so the static record()
 * finds its object through current_, which is set before the handler goes in and cleared after the
 * former one is back. The query methods filter the one recorded list, so clear() empties their
 * answers too.
 */
#include "tests/support/AccessibleEvents.h"

namespace testing_support {

AccessibleEvents* AccessibleEvents::current_ = nullptr;

AccessibleEvents::AccessibleEvents()
{
    current_ = this;
    previous_ = QAccessible::installUpdateHandler(&AccessibleEvents::record);
}

AccessibleEvents::~AccessibleEvents()
{
    QAccessible::installUpdateHandler(previous_);
    current_ = nullptr;
}

void AccessibleEvents::record(QAccessibleEvent* event)
{
    if (!current_)
        return;
    AccessibleEventRecord r{event->type(), QAccessible::NoRole, {}, {}, {}};
    // An event may concern an object without a usable interface. It is still recorded, with NoRole
    // and empty texts.
    if (QAccessibleInterface* object = event->accessibleInterface(); object && object->isValid()) {
        r.role = object->role();
        r.name = object->text(QAccessible::Name);
        r.value = object->text(QAccessible::Value);
        r.description = object->text(QAccessible::Description);
        if (QAccessibleTableCellInterface* cell = object->tableCellInterface()) {
            r.row = cell->rowIndex();
            r.column = cell->columnIndex();
            if (QAccessibleInterface* table = cell->table(); table && table->tableInterface())
                r.rowCount = table->tableInterface()->rowCount();
        }
    }
    current_->events_.append(r);
}

QList<AccessibleEventRecord> AccessibleEvents::focusEvents() const
{
    QList<AccessibleEventRecord> focus;
    for (const AccessibleEventRecord& e : events_)
        if (e.type == QAccessible::Focus)
            focus.append(e);
    return focus;
}

AccessibleEventRecord AccessibleEvents::lastFocus() const
{
    const QList<AccessibleEventRecord> focus = focusEvents();
    // With no focus recorded the result still has type Focus, so check the role or name rather
    // than the type.
    return focus.isEmpty() ? AccessibleEventRecord{QAccessible::Focus, QAccessible::NoRole, {}, {}, {}} : focus.last();
}

QStringList AccessibleEvents::announcements() const
{
    QStringList said;
    for (const AccessibleEventRecord& e : events_)
        if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
            said.append(e.name);
    return said;
}

} // namespace testing_support
