#pragma once

// What the program tells a screen reader, caught where Qt hands it to the
// desktop's accessibility bus: each event's type and the object it is about
// (role, name, value, description), read at the moment it is sent, as the bus
// bridge reads it then.

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support {

struct AccessibleEventRecord {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QString value;
    QString description;
    int row = -1;    // a table cell's row (0 first), -1 for anything else
    int column = -1; // a table cell's column
    int rowCount = -1; // the rows of the cell's table
};

// While one exists, every accessibility event is recorded here instead of
// going to the platform. Qt sends most only while its bridge to the bus is
// on, as it is when a screen reader runs (tst_screen_reader's main).
class AccessibleEvents {
public:
    AccessibleEvents();
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    void clear() { events_.clear(); }
    const QList<AccessibleEventRecord>& events() const { return events_; }

    // The focus events (a cell of a table reported with its place), last last.
    QList<AccessibleEventRecord> focusEvents() const;
    // The last object that took the focus, or an empty record.
    AccessibleEventRecord lastFocus() const;
    // What was announced: each notification shown, by its name.
    QStringList announcements() const;

private:
    static void record(QAccessibleEvent* event);
    static AccessibleEvents* current_;
    QList<AccessibleEventRecord> events_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

} // namespace testing_support
