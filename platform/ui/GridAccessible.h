#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace platform::ui {

class DBGrid;

// What a screen reader finds in a data grid: a table of the records, each
// cell with its row, its column and its column's title, the row count the
// grid's records number; title and indicator cells where they stand on
// screen, whichever way the grid runs. While a cell is typed into, the editor
// is that cell's one child, read by the column's title.
//
// The interfaces for a grid and for its viewport (which stands for the cell
// being edited), or null for any other object. Installed by the form layer's
// factory (Accessibility.h).
QAccessibleInterface* gridAccessibleInterface(const QString& className, QObject* object);

// Tells a screen reader that the grid's marked cell has the focus: when the
// grid takes the focus, when an edit ends, when its rows change under it.
void reportCurrentCell(DBGrid* grid);

} // namespace platform::ui
