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

// The rows a table admits, as an item model. Values are read from the table
// only for the cells a view asks for, so a view over a table of any size costs
// what is on screen.
//
// The table announces a change after making it, while a model must announce
// it before. So the model keeps its own row count and, between announcing a
// row and settling it, maps its rows to the table's across the gap: views and
// model testers see a model that changes only inside begin/end pairs.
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

signals:
    // The indicator of `row` changed (the current record moved, or its state
    // did). Not announced as headerDataChanged: every view attached to a
    // model lays all its items out again on that signal, and repaints them,
    // while a moved indicator needs two sections repainted.
    void indicatorChanged(int row);

private:
    void reset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged();
    void markRow(int row);
    int tableRow(int row) const;
    void resolveFields(QList<GridColumn>& columns, QList<int>& fields) const;

    QPointer<db::DataSource> source_;
    QList<QMetaObject::Connection> links_;
    QList<GridColumn> given_;
    QList<GridColumn> columns_;
    QList<int> fields_;
    int rows_ = 0;
    int marked_ = -1; // the row whose indicator is drawn

    // While a row is being announced: model rows from gapRow_ on are table
    // rows shifted by gapShift_ (+1 before an insertion is settled, -1 before
    // a removal is; every row is stale while all of them are replaced).
    static constexpr int kAllStale = -2;
    // Rows from which a reset to far fewer goes through none (see reset).
    static constexpr int kManyRows = 4096;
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
