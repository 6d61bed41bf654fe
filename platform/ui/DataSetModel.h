#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include <exception>
#include <QString>

#include "platform/db/DataSource.h"

namespace platform::ui {

// One column of a grid: the field it shows and how.
struct GridColumn {
    QString field;                // matched without regard to letter case
    QString title;                // empty: the field's name
    int width = 0;                // pixels; 0: the grid's default for the field
    Qt::Alignment alignment = {}; // empty: the field's default, the leading edge

    bool operator==(const GridColumn&) const = default;
};

// A window onto the rows a table admits, as an item model: model row 0 is the
// table's row windowBase(), and the model holds at most windowRows() rows from
// there. A view over it keeps one header section and one layout entry per
// model row, so over a table of ten million rows it keeps a screenful; the
// grid moves the window as it scrolls, and with the table's cursor (as a
// classic data-aware grid keeps a buffer of the records on screen). Values are
// read from the table only for the cells a view asks for.
//
// The table announces a change after making it, while a model must announce
// it before. So the model keeps its own count of the table's rows and, between
// announcing a row and settling it, maps its rows to the table's across the
// gap: views and model testers see a model that changes only inside
// begin/end pairs. A row inserted or removed above the window moves the
// window's base with it, so the window keeps showing the same records.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The vertical header's mark for a row, asked for with IndicatorRole.
    enum Indicator { NoIndicator, CurrentIndicator, EditIndicator, InsertIndicator };
    Q_ENUM(Indicator)
    static constexpr int IndicatorRole = Qt::UserRole + 1;

    explicit DataSetModel(QObject* parent = nullptr);

    db::DataSource* dataSource() const { return source_; }
    void setDataSource(db::DataSource* source);
    // The data source's table, or null when there is none or it is disabled.
    db::Table* table() const;

    // The columns as given; when none are given, one per field of the table.
    QList<GridColumn> columns() const;
    void setColumns(const QList<GridColumn>& columns);
    // The table's index of a column's field; -1 when the table lacks it.
    int fieldIndex(int column) const;

    // True while the model passes on a change of the table: whatever a view
    // does meanwhile is its reaction to the table, not the user's doing.
    bool updating() const { return updating_ > 0; }

    // A suspended model shows no rows and follows none of the table's
    // changes (a view that is not on screen has no use for them, and over a
    // large table each costs it time and memory per row); resumed, it takes
    // the table's rows as they are then, in one reset. The columns stay.
    bool suspended() const { return suspended_; }
    void setSuspended(bool suspended);

    // What the report of a cell that could not be read ends in, after the
    // table's own message: it is about showing entries, not about a change.
    static constexpr const char* kReadFailureNote = "; some entries could not be read to show them";

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes a cell into the table's current record, starting an edit if the
    // data source allows it. A value equal to the cell's leaves the record
    // untouched, so opening and closing an editor changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // What setData does, the table's error thrown rather than shown.
    void writeValue(const QModelIndex& index, const QString& text);
    // Whether a row of the model shows the table's current record.
    bool isCurrentRecord(int row) const;

    // The window: the table's row shown in model row 0, how many rows the
    // model may hold, and how many rows the whole result has (a new record
    // being typed in included) as the model has been told of them.
    // The rows of the whole result are those the table has listed so far:
    // the first screen is shown before the rest is listed, and the count
    // grows as the table lists more (Table::rowsListed).
    int windowBase() const { return base_; }
    // Takes the rows the table has listed since (what rowsListed does, for a
    // grid that had the table list the rest and cannot wait for the signal).
    void catchUpListing() { rowsListed(); }
    int windowRows() const { return capacity_; }
    int totalRows() const { return total_; }
    // Moves the window (base clamped to the rows there are) and sizes it;
    // the rows that stay are announced as changed, those gained or lost at
    // the end as inserted or removed.
    void setWindow(int base, int rows);
    // The table's row a model row shows (-1: none), and the model row that
    // shows a table row (-1: it lies outside the window).
    int recordOfRow(int row) const;
    int rowOfRecord(int record) const;
    // A cell of any row of the table, in or out of the window, as the grid
    // would show it: what a screen reader asks for far from the screen.
    QString recordValue(int record, int column) const;

signals:
    // The indicator of `row` changed (the current record moved, or its state
    // did). Not announced as headerDataChanged: every view attached to a
    // model lays all its items out again on that signal, and repaints them,
    // while a moved indicator needs two sections repainted.
    void indicatorChanged(int row);
    // The window's base or the rows of the whole result changed (a row
    // inserted or removed, the rows listed anew): the grid's scroll bar
    // follows.
    void windowChanged();

private:
    void reset();
    void rowsListed();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged();
    void markRow(int row);
    int tableRow(int row) const;
    int fitRows() const;
    QString cellValue(int tableRow, int column) const;
    void resolveFields(QList<GridColumn>& columns, QList<int>& fields) const;

    QPointer<db::DataSource> source_;
    QList<QMetaObject::Connection> links_;
    // The table whose listing the model follows (the data source passes on
    // no listing of its own).
    QPointer<db::Table> listing_;
    QMetaObject::Connection listed_;
    QList<GridColumn> given_;
    QList<GridColumn> columns_;
    QList<int> fields_;
    int rows_ = 0;      // the model's rows: the window's, at most capacity_
    int base_ = 0;      // the table's row shown in model row 0
    int capacity_ = kDefaultWindowRows;
    int total_ = 0;     // the table's rows, as announced so far
    int marked_ = -1;   // the table's row whose indicator is drawn
    // A model no grid has sized holds this many rows.
    static constexpr int kDefaultWindowRows = 64;

    // While a row is being announced: model rows from gapRow_ on are table
    // rows shifted by gapShift_ (+1 before an insertion is settled, -1 before
    // a removal is; every row is stale while all of them are replaced).
    static constexpr int kAllStale = -2;
    int gapRow_ = -1;
    int gapShift_ = 0;
    int updating_ = 0;
    bool suspended_ = false;

    // A cell that cannot be read (the file damaged or gone under the program)
    // shows empty; the error is reported once, after the painting, until the
    // rows are listed anew.
    void reportReadFailure(std::exception_ptr error) const;
    mutable bool readFailureReported_ = false;
};

} // namespace platform::ui
