#pragma once

#include <QCache>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/FilterExpression.h"
#include "platform/db/TableFile.h"

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace platform::db {

// A table of one file: a cursor over the records that pass the filter, with the
// browse, insert and edit states of a dataset. Opening it lists the row ids of
// the visible records in table order; field values are read only for the rows a
// view asks for, so a table of any size opens, filters and scrolls quickly.
//
// Errors are thrown as platform::Error, their text led by the component's name
// ("Table1: ...").
class Table : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Insert, Edit };
    Q_ENUM(State)

    explicit Table(QObject* parent = nullptr);
    ~Table() override;

    // The file, resolved against the working directory when the table opens;
    // the table inside it is the file name without its extension.
    QString tableName() const { return tableName_; }
    void setTableName(const QString& name);
    QString filePath() const;

    void open();
    void close();
    bool active() const { return db_ != nullptr; }

    // Brings the table to browse state, then starts a new empty record at the end.
    void append();
    // Starts editing the current record.
    void edit();
    void setFieldValue(const QString& field, const QString& value);
    void post();
    void cancel();
    // Posts a pending record if any field of it was changed, otherwise cancels it.
    void checkBrowseMode();

    QString filter() const { return filter_; }
    void setFilter(const QString& expression);
    bool filtered() const { return filtered_; }
    void setFiltered(bool on);

    // True when there is no current record: closed, or nothing passes the filter.
    bool isEmpty() const;

    // Removes the current record from the file (in insert state: drops the new record).
    void remove();

    State state() const { return state_; }
    bool modified() const { return modified_; }

    // The cursor. Rows are the visible records in table order; in insert state
    // the new record is the last row.
    int recordCount() const;
    int recNo() const { return current_; }
    void moveTo(int row);
    void first() { moveTo(0); }
    bool isPendingRow(int row) const { return state_ == State::Insert && row == int(rowIds_.size()); }

    QStringList fieldNames() const { return schema_.columns; }
    int fieldIndex(const QString& name) const; // letter case ignored; -1 when missing
    QString fieldValue(const QString& field) const; // of the current record
    QString value(int row, int field) const;        // what a view shows in that cell

signals:
    void rowsReset();          // the visible rows were listed anew (open, close, filter)
    void rowInserted(int row); // a row appeared (a new record begun or posted)
    void rowRemoved(int row);  // a row went (deleted, cancelled, or no longer passing the filter)
    void rowChanged(int row);  // values shown in a row changed
    void currentChanged(int row);
    void stateChanged(platform::db::Table::State state);

private:
    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void failEngine(const std::exception& error) const;
    void requireActive() const;
    std::vector<std::int64_t> queryRowIds(const std::optional<FilterCondition>& condition) const;
    std::optional<FilterCondition> activeCondition() const;
    void relist();
    bool passesFilter(std::int64_t rowId) const;
    QStringList readRecord(std::int64_t rowId) const;
    void setState(State state);
    void setCurrent(int row);
    void placeCursor(int row);
    void resetBuffer();
    int fieldIndexOrFail(const QString& field) const;

    QString tableName_ = QStringLiteral("bank.db");
    QString openPath_;
    QString filter_;
    bool filtered_ = false;

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> selectRecord_;
    TableSchema schema_;
    std::vector<std::int64_t> rowIds_;
    int current_ = -1;

    State state_ = State::Inactive;
    bool modified_ = false;
    QStringList buffer_;           // the record being inserted or edited
    std::vector<bool> changed_;    // which fields of the buffer were set

    mutable QCache<std::int64_t, QStringList> records_{2048};
};

} // namespace platform::db
