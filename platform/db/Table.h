#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/FileGuard.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/FilterSql.h"
#include "platform/db/TableRecords.h"
#include "platform/db/RowListing.h"
#include "platform/db/Statements.h"
#include "platform/db/TableFile.h"

namespace SQLite {
class Database;
} // namespace SQLite

struct sqlite3;
struct sqlite3_stmt;

namespace platform::db {

// A table of one file: a cursor over the records that pass the filter, with the
// browse, insert and edit states of a dataset. The visible records are kept as
// a list of row ids in table order (RowListing.h); field values are read only
// for the rows a view asks for, and kept for a while (RecordCache.h), so a
// table of any size scrolls quickly.
//
// Opening the whole table, or a search that finds many rows, lists only the
// first rows, enough for the cursor and a first screen, and the rest behind
// them on a thread of its own (RowListing.h), announced by rowsListed from the
// event loop: views show listedCount() rows meanwhile. Everything that needs
// the rest (recordCount, a row further down, any change) waits for it then.
//
// The table is the dataset: the rows listed, the cursor, the edit and what
// views are told (the edit states in TableEditing.cpp, the rest in Table.cpp). What happens to the file itself (moved from its path, its
// write-ahead log, entries a save deleted besides) is watched by its guard
// (FileGuard.h), and records are read and written by row id through
// TableRecords.h.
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
    // How messages name the file and what it holds (TableFile.h).
    void setFileWording(const FileWording& wording);
    // The field whose search index (SearchIndex.h) lists every row id
    // fastest; without one, or while the file's index is missing or stale,
    // rows are listed from the table itself.
    void setListingField(const QString& field);
    // How a listing is split into its first rows and the rest (RowListing.h);
    // set before opening.
    void setListingLimits(const RowListing::Limits& limits);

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
    // The views' values not yet in the record are put into it first (see
    // addPendingValueWriter).
    void checkBrowseMode();

    // A view may hold a value typed for the pending record and not given to
    // it yet: a grid's cell editor still open while a command elsewhere (a
    // menu clicked, a window's button) resolves the record. Each writer puts
    // its view's value into the record before the record is posted or given
    // up; one that throws ends the command there, the record still pending.
    // A writer goes with its view.
    void addPendingValueWriter(QObject* view, std::function<void()> write);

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
    // The rows listed so far, listing no more: always the first rows of the
    // result in table order (and the pending new record, as recordCount
    // counts it). While the listing is complete it equals recordCount().
    // A view that shows rows as they are listed asks this, not recordCount(),
    // which completes the listing there and then. After open the rest is
    // listed behind the first rows only from the first time this is asked:
    // a table no window shows yet (the main window at start-up) lists no
    // more than its first rows.
    int listedCount() const;
    // Whether every row of the result is listed (see rowsListed).
    bool listingComplete() const { return active() && !listing_.partial(); }
    int recNo() const { return current_; }
    void moveTo(int row);
    void first() { moveTo(0); }
    bool isPendingRow(int row) const { return state_ == State::Insert && row == int(rows().size()); }

    QStringList fieldNames() const { return schema_.columns; }
    int fieldIndex(const QString& name) const; // letter case ignored; -1 when missing
    QString fieldValue(const QString& field) const; // of the current record
    QString value(int row, int field) const;        // what a view shows in that cell

    // Whether the rows caught up after another program wrote to the file are
    // still being checked (RowListing.h); when the check finds other rows,
    // they are announced by rowsReset.
    bool checkingRows() const { return listing_.checking(); }
    // Whether the rest of the rows is being listed behind those listed.
    bool listingBehind() const { return listing_.listingBehind(); }

signals:
    void rowsReset();          // the visible rows were listed anew (open, close, filter)
    // More rows of the same listing were listed after those listed before:
    // the rows already listed keep their places and values, rows were only
    // added at the end, up to listedCount(); or the listing completed. When
    // a listing was completed inside a call that may not announce anything
    // (recordCount() or value() asked from a view), this comes from the event
    // loop afterwards, and may find nothing new: a view compares the count
    // it holds with listedCount(). A listing that turned out different
    // (another program wrote meanwhile) is announced by rowsReset instead.
    void rowsListed();
    void rowInserted(int row); // a row appeared (a new record begun or posted)
    void rowRemoved(int row);  // a row went (deleted, cancelled, or no longer passing the filter)
    void rowChanged(int row);  // values shown in a row changed
    void currentChanged(int row);
    void stateChanged(platform::db::Table::State state);

private:
    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void failEngine(const std::exception& error) const;
    // What `work` returns; an engine error it throws as the user's reading.
    template <typename Work>
    decltype(auto) engine(Work&& work) const;
    void requireClosed() const;
    void requireActive() const;
    sqlite3* handle() const;
    void prepare();
    void shut();
    bool listRows(bool restBehind = true);
    const RowIdList& allRows(bool raise = false) const;
    // allRows() for a command, which announces a listing completed by it
    // (rowsListed) before anything else it announces.
    const RowIdList& completeListing(bool raise = false);
    // Called by the listing when it completed (`same`: the rows listed
    // before kept their places): announced at once by the next command, or
    // from the event loop.
    void noteListed(bool same) const;
    void announceListed();
    const RowIdList& rows() const { return listing_.rows(); }
    std::vector<std::optional<std::string>> shownBytes(std::int64_t rowId) const;
    BoundCondition whereSql(const FilterCondition& condition) const;
    // The filter's condition as SQL over this file's column while the filter
    // is on; none otherwise. Made once per filter text and opening.
    const BoundCondition* activeWhere() const;
    void relist();
    void takeCheckedRows(RowIdList&& fresh, const RowListing::Changes* changes);
    bool passesFilter(std::int64_t rowId) const;
    std::int64_t insertRecord(const std::vector<std::string>& columns, const std::vector<std::string>& values);
    void updateRecord(std::int64_t rowId, const std::vector<std::string>& columns,
                      const std::vector<std::string>& values);
    void finishPost(std::int64_t rowId, bool inserted);
    // Whether the file is still the one at its path (FileGuard.h): before a
    // write, always; before a read, unless checked in this turn (CheckTurn.h).
    void requireFileInPlace();
    void checkFileInPlace();
    void takeFileThereNow();
    int dropDeletedRows();
    void reportDeletedRows(int count) const;
    QStringList readRecord(std::int64_t rowId) const;
    void writePendingValues();
    void setState(State state);
    void setCurrent(int row);
    void placeCursor(int row);
    void resetBuffer();
    int fieldIndexOrFail(const QString& field) const;

    QString tableName_;
    FileWording wording_;
    QString listingField_;
    QString openPath_;
    QString filter_;
    std::optional<FilterCondition> condition_; // filter_ parsed; none when it is blank
    mutable std::optional<BoundCondition> where_; // condition_ as activeWhere() gives it
    bool filtered_ = false;

    std::unique_ptr<SQLite::Database> db_;
    TableSchema schema_;
    mutable Statements statements_;
    FileGuard guard_;                   // what happens to the open file itself

    // The visible rows' ids. Views ask for rows from const functions; listing
    // the rest of them then is no change they can see.
    mutable RowListing listing_;
    mutable bool listedUnannounced_ = false; // see noteListed()
    mutable bool resetUnannounced_ = false;
    mutable bool announcePosted_ = false;
    int current_ = -1;

    State state_ = State::Inactive;
    bool modified_ = false;
    QStringList buffer_;           // the record being inserted or edited
    std::vector<std::optional<std::string>> original_; // the edited record's bytes when the edit began
    std::vector<bool> changed_;    // which fields of the buffer were set

    mutable TableRecords records_; // read only for the rows views ask for

    struct PendingValueWriter {
        QPointer<QObject> view;
        std::function<void()> write;
    };
    std::vector<PendingValueWriter> pendingValueWriters_;
    bool writingPendingValues_ = false; // a writer's own write resolves nothing again
};

} // namespace platform::db
