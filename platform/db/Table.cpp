#include "platform/db/Table.h"

#include "platform/Error.h"
#include "platform/db/Collation.h"
#include "platform/db/FilterSql.h"
#include "platform/db/RowIds.h"
#include "platform/db/SearchIndex.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string>

namespace platform::db {
namespace {

// The first rows listed when the whole table is opened or shown again: the
// cursor's record and more than a first screen of a grid.
constexpr std::size_t kHeadRows = 64;

// Rows read together when a view asks for one the table does not keep: the
// rest of a screen, in one statement and so in one read transaction (taking
// and dropping the file's read lock costs more than reading a row).
constexpr std::size_t kReadAhead = 32;

// Runs a cached statement: binds text parameters, and resets the statement
// and its bindings when it goes, so that nothing it bound outlives the step.
class Run {
public:
    explicit Run(sqlite3_stmt* statement) : statement_(statement) {}
    ~Run()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Binds `params` from parameter `first` on; they must outlive the Run.
    void bind(const std::vector<std::string>& params, int first = 1)
    {
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(statement_, first + int(i), params[i].data(), int(params[i].size()), SQLITE_STATIC);
    }
    void bind(const std::vector<std::optional<std::string>>& params, int first)
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i])
                sqlite3_bind_text(statement_, first + int(i), params[i]->data(), int(params[i]->size()),
                                  SQLITE_STATIC);
            else
                sqlite3_bind_null(statement_, first + int(i));
        }
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    int step() { return sqlite3_step(statement_); }
    sqlite3_stmt* operator*() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

// Points the row-id collector at `ids` for as long as it lives.
class Collect {
public:
    Collect(std::vector<std::int64_t>*& sink, std::vector<std::int64_t>& ids) : sink_(sink) { sink_ = &ids; }
    ~Collect() { sink_ = nullptr; }
    Collect(const Collect&) = delete;
    Collect& operator=(const Collect&) = delete;

private:
    std::vector<std::int64_t>*& sink_;
};

} // namespace

Table::Table(QObject* parent) : QObject(parent) {}

Table::~Table()
{
    finalizeStatements();
}

void Table::setTableName(const QString& name)
{
    if (active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    tableName_ = name;
}

void Table::setFileWording(const FileWording& wording)
{
    if (active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    wording_ = wording;
}

void Table::setListingField(const QString& field)
{
    if (active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    listingField_ = field;
}

QString Table::filePath() const
{
    return QDir::current().absoluteFilePath(tableName_);
}

void Table::fail(const QString& message) const
{
    if (objectName().isEmpty())
        throw Error(message);
    throw Error(objectName() + QStringLiteral(": ") + message);
}

void Table::failEngine(const std::exception& error) const
{
    if (const auto* engine = dynamic_cast<const SQLite::Exception*>(&error))
        fail(describeEngineError(*engine, openPath_, wording_));
    if (const auto* own = dynamic_cast<const Error*>(&error))
        fail(own->message());
    fail(QString::fromLocal8Bit(error.what()));
}

void Table::failStep(int resultCode) const
{
    failEngine(SQLite::Exception(handle(), resultCode));
}

sqlite3* Table::handle() const
{
    return db_->getHandle();
}

sqlite3_stmt* Table::statement(const std::string& sql) const
{
    if (const auto found = statements_.find(sql); found != statements_.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v3(handle(), sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &prepared,
                                      nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        failStep(rc);
    }
    statements_.emplace(sql, prepared);
    return prepared;
}

void Table::finalizeStatements()
{
    for (const auto& [sql, prepared] : statements_)
        sqlite3_finalize(prepared);
    statements_.clear();
    selectRecord_ = nullptr;
    readAhead_ = nullptr;
    lastWhere_ = nullptr;
    lastWhereSql_.clear();
}

void Table::requireActive() const
{
    if (!active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Table::open()
{
    if (active())
        return;
    const QString path = filePath();
    TableSchema schema;
    std::unique_ptr<SQLite::Database> db;
    try {
        db = openTableFile(path, QFileInfo(tableName_).completeBaseName(), schema, wording_);
    } catch (const Error& e) {
        fail(e.message());
    }

    QStringList quoted;
    for (const QString& column : schema.columns)
        quoted.append(quoteIdentifier(column));

    db_ = std::move(db);
    schema_ = schema;
    openPath_ = path;
    try {
        const int rc = registerRowIdCollector(handle(), &rowIdSink_);
        if (rc != SQLITE_OK)
            failStep(rc);
        const std::string table = quoteIdentifier(schema_.table).toStdString();
        selectRecord_ = statement(
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quoted.join(u','), quoteIdentifier(schema_.table)).toStdString());
        QStringList marks;
        for (std::size_t i = 0; i < kReadAhead; ++i)
            marks.append(QStringLiteral("?"));
        readAhead_ = statement(QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid IN (%3)")
                                   .arg(quoted.join(u','), quoteIdentifier(schema_.table), marks.join(u','))
                                   .toStdString());
        // All row ids are read from the smallest b-tree that holds them all:
        // the search index on the listing field (short values) when the file
        // has a current one, sorted here; otherwise the table itself, in
        // order already.
        listHeadSql_ = "SELECT rowid FROM " + table + " ORDER BY rowid LIMIT " + std::to_string(kHeadRows);
        listWhereSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " WHERE ";
        listAllSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " NOT INDEXED";
        if (!listingField_.isEmpty() &&
            searchIndexState(*db_, schema_.table, listingField_) == IndexState::Current)
            listAllSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " INDEXED BY " +
                          quoteIdentifier(searchIndexName(schema_.table, listingField_)).toStdString();
        listRows(activeCondition());
        sqlite3_file_control(handle(), "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion_);
    } catch (const std::exception& e) {
        finalizeStatements();
        db_.reset();
        rowIds_.clear();
        partial_ = false;
        if (dynamic_cast<const Error*>(&e))
            throw;
        failEngine(e);
    }
    records_.clear();
    current_ = rowIds_.empty() ? -1 : 0;
    state_ = State::Browse;
    emit rowsReset();
    emit currentChanged(current_);
    emit stateChanged(state_);
}

void Table::close()
{
    if (!active())
        return;
    finalizeStatements();
    db_.reset();
    rowIds_.clear();
    partial_ = false;
    unfiltered_ = false;
    forgetKeptRows();
    records_.clear();
    resetBuffer();
    current_ = -1;
    state_ = State::Inactive;
    emit rowsReset();
    emit currentChanged(current_);
    emit stateChanged(state_);
}

std::optional<FilterCondition> Table::activeCondition() const
{
    return filtered_ ? condition_ : std::nullopt;
}

int Table::fieldIndex(const QString& name) const
{
    for (int i = 0; i < schema_.columns.size(); ++i)
        if (schema_.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Table::fieldIndexOrFail(const QString& field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

std::vector<std::int64_t> Table::collectRowIds(const std::string& sql, const std::vector<std::string>& params) const
{
    return collectRowIds(statement(sql), params);
}

std::vector<std::int64_t> Table::collectRowIds(sqlite3_stmt* prepared, const std::vector<std::string>& params) const
{
    std::vector<std::int64_t> ids;
    Run run(prepared);
    run.bind(params);
    Collect collect(rowIdSink_, ids);
    const int rc = run.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        failStep(rc);
    return ids;
}

void Table::listRows(const std::optional<FilterCondition>& condition)
{
    std::vector<std::int64_t> ids;
    bool partial = false;
    try {
        if (!condition) {
            Run head(statement(listHeadSql_));
            int rc;
            while ((rc = head.step()) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(*head, 0));
            if (rc != SQLITE_DONE)
                failStep(rc);
            partial = ids.size() == kHeadRows;
        } else {
            const BoundCondition where =
                conditionSql(*condition, schema_.columns[fieldIndexOrFail(condition->field)]);
            // No ORDER BY: the planner is then free to walk the index, and
            // sorting the matching ids here is cheaper than asking SQLite to.
            // Searches by one field one after another share a statement:
            // keep it at hand rather than hash its long text each time.
            if (where.sql != lastWhereSql_ || !lastWhere_) {
                lastWhere_ = statement(listWhereSql_ + where.sql);
                lastWhereSql_ = where.sql;
            }
            ids = collectRowIds(lastWhere_, where.params);
            sortRowIds(ids);
        }
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
    bool reused = false;
    if (condition) {
        // Leaving the whole table for a filter: keep its rows for the way back.
        if (unfiltered_ && !partial_ && rowIds_.size() >= kHeadRows) {
            keptVersion_ = othersVersion();
            rowsKept_ = keptVersion_ >= 0;
            if (rowsKept_)
                keptRows_ = std::move(rowIds_);
        }
    } else if (rowsKept_) {
        // Back to the whole table: the rows kept are its rows if nobody else
        // wrote since, which the first rows just listed must bear out.
        reused = partial && othersVersion() == keptVersion_ && keptRows_.size() >= ids.size();
        for (std::size_t i = 0; reused && i < ids.size(); ++i)
            reused = keptRows_[i] == ids[i];
        if (reused) {
            rowIds_ = std::move(keptRows_);
            partial = false;
        }
        forgetKeptRows();
    }
    if (!reused)
        rowIds_.assign(std::move(ids));
    partial_ = partial;
    unfiltered_ = !condition;
    listingFailed_ = false;
}

const RowIdList& Table::allRows(bool raise) const
{
    if (!partial_)
        return rowIds_;
    // Views ask for this from inside Qt (a row count, a cell), where nothing
    // may be thrown: if the file cannot be read now, the rows listed so far
    // stay the table's rows, and they ask no more (a locked file would hold
    // every paint for the busy timeout). The user's next append or delete
    // lists again, and says so if it still cannot.
    if (listingFailed_ && !raise)
        return rowIds_;
    std::vector<std::int64_t> ids;
    try {
        ids = collectRowIds(listAllSql_, {});
        sortRowIds(ids);
    } catch (const std::exception&) {
        listingFailed_ = true;
        if (raise)
            throw;
        return rowIds_;
    }
    listingFailed_ = false;
    // Every row listed before keeps its place, also if another program
    // deleted it meanwhile (it then reads as empty).
    const std::vector<std::int64_t> listed = rowIds_.toVector();
    if (!std::includes(ids.begin(), ids.end(), listed.begin(), listed.end())) {
        std::vector<std::int64_t> merged;
        merged.reserve(ids.size() + listed.size());
        std::set_union(ids.begin(), ids.end(), listed.begin(), listed.end(), std::back_inserter(merged));
        ids.swap(merged);
    }
    rowIds_.assign(std::move(ids));
    partial_ = false;
    return rowIds_;
}

bool Table::passesFilter(std::int64_t rowId) const
{
    const auto condition = activeCondition();
    if (!condition)
        return true;
    const BoundCondition where = conditionSql(*condition, schema_.columns[fieldIndexOrFail(condition->field)]);
    try {
        Run check(statement("SELECT 1 FROM " + quoteIdentifier(schema_.table).toStdString() + " WHERE rowid = ? AND " +
                            where.sql));
        check.bind(1, rowId);
        check.bind(where.params, 2);
        const int rc = check.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            failStep(rc);
        return rc == SQLITE_ROW;
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
}

QStringList Table::shownRecord(std::int64_t rowId) const
{
    if (auto kept = records_.values(rowId))
        return *kept;
    return readRecord(rowId);
}

std::string Table::sameRecordSql() const
{
    // Compared as text, the way values are read: a number or a blob another
    // tool stored compares as the text it was shown as.
    std::string sql;
    for (const QString& column : schema_.columns)
        sql += " AND CAST(" + quoteIdentifier(column).toStdString() + " AS TEXT) IS ?";
    return sql;
}

std::vector<std::optional<std::string>> Table::recordParams(const QStringList& values)
{
    std::vector<std::optional<std::string>> params;
    for (const QString& value : values) {
        if (value.isNull())
            params.emplace_back(std::nullopt);
        else
            params.emplace_back(value.toStdString());
    }
    return params;
}

void Table::forgetChangedRecords()
{
    // The values kept stay right as long as no other program wrote to the
    // file. The pager's data version, as of the listing just made, says
    // whether anything did (our own writes count too; they are rare).
    unsigned int version = 0;
    if (sqlite3_file_control(handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK ||
        version != dataVersion_)
        records_.clear();
    dataVersion_ = version;
}

std::int64_t Table::othersVersion()
{
    // Changes only when another connection commits to the file.
    try {
        Run run(statement("PRAGMA data_version"));
        if (run.step() == SQLITE_ROW)
            return sqlite3_column_int64(*run, 0);
    } catch (const std::exception&) {
    }
    return -1;
}

void Table::forgetKeptRows()
{
    keptRows_.clear();
    rowsKept_ = false;
    keptVersion_ = -1;
}

void Table::relist()
{
    listRows(activeCondition());
    forgetChangedRecords();
    current_ = rowIds_.empty() ? -1 : 0;
    emit rowsReset();
    emit currentChanged(current_);
}

void Table::readAhead(int row) const
{
    std::array<std::int64_t, kReadAhead> ids;
    std::size_t count = 0;
    const std::size_t end = std::min(rowIds_.size(), std::size_t(row) + kReadAhead);
    for (std::size_t r = std::size_t(row); r < end; ++r)
        if (const std::int64_t id = rowIds_[r]; !records_.contains(id))
            ids[count++] = id;
    if (count < 2)
        return; // readRecord reads one as well
    const int fields = int(schema_.columns.size());
    {
        Run select(readAhead_);
        for (std::size_t i = 0; i < count; ++i)
            select.bind(int(i) + 1, ids[i]); // the places left over stay NULL and match nothing
        int rc;
        while ((rc = select.step()) == SQLITE_ROW)
            records_.keep(sqlite3_column_int64(*select, 0), *select, 1, fields);
        if (rc != SQLITE_DONE)
            failStep(rc);
    }
    // Those the file no longer holds are read one by one, as empty records.
}

QStringList Table::readRecord(std::int64_t rowId) const
{
    if (auto kept = records_.values(rowId))
        return *kept;
    const int fields = int(schema_.columns.size());
    {
        Run select(selectRecord_);
        select.bind(1, rowId);
        const int rc = select.step();
        if (rc == SQLITE_ROW)
            records_.keep(rowId, *select, 0, fields);
        else if (rc == SQLITE_DONE)
            records_.keep(rowId, nullptr, 0, fields); // gone from the file (another program deleted it): empty
        else
            failStep(rc);
    }
    return records_.values(rowId).value_or(QStringList());
}

int Table::recordCount() const
{
    return int(allRows().size()) + (state_ == State::Insert ? 1 : 0);
}

QString Table::value(int row, int field) const
{
    if (field < 0 || field >= schema_.columns.size() || row < 0)
        return QString();
    if (isPendingRow(row) || (state_ == State::Edit && row == current_))
        return buffer_.value(field);
    if (row >= int(rowIds_.size()) && (!partial_ || row >= int(allRows().size())))
        return QString();
    const std::int64_t rowId = rowIds_[std::size_t(row)];
    if (auto kept = records_.field(rowId, field))
        return std::move(*kept);
    readAhead(row);
    if (auto kept = records_.field(rowId, field))
        return std::move(*kept);
    return readRecord(rowId).value(field);
}

QString Table::fieldValue(const QString& field) const
{
    const int index = fieldIndexOrFail(field);
    return current_ < 0 ? QString() : value(current_, index);
}

bool Table::isEmpty() const
{
    return !active() || current_ < 0;
}

void Table::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state_);
}

void Table::setCurrent(int row)
{
    if (current_ == row)
        return;
    current_ = row;
    emit currentChanged(current_);
}

void Table::placeCursor(int row)
{
    // Announced even when the index stays: the record under it may be another.
    current_ = row;
    emit currentChanged(current_);
}

void Table::resetBuffer()
{
    buffer_.clear();
    changed_.clear();
    modified_ = false;
}

void Table::moveTo(int row)
{
    if (!active())
        return;
    if (row == current_)
        return;
    checkBrowseMode();
    const int count = recordCount();
    setCurrent(count == 0 ? -1 : std::clamp(row, 0, count - 1));
}

void Table::checkBrowseMode()
{
    if (state_ != State::Insert && state_ != State::Edit)
        return;
    if (modified_)
        post();
    else
        cancel();
}

void Table::append()
{
    requireActive();
    checkBrowseMode();
    allRows(true); // the new record goes after the last of them
    resetBuffer();
    for (int i = 0; i < schema_.columns.size(); ++i)
        buffer_.append(QString());
    changed_.assign(std::size_t(schema_.columns.size()), false);
    const int row = int(rowIds_.size());
    state_ = State::Insert;
    emit rowInserted(row);
    setCurrent(row);
    emit stateChanged(state_);
}

void Table::edit()
{
    requireActive();
    if (state_ == State::Insert || state_ == State::Edit)
        return;
    if (isEmpty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    resetBuffer();
    buffer_ = shownRecord(rowIds_[std::size_t(current_)]);
    original_ = buffer_;
    changed_.assign(std::size_t(schema_.columns.size()), false);
    setState(State::Edit);
}

void Table::setFieldValue(const QString& field, const QString& value)
{
    const int index = fieldIndexOrFail(field);
    if (state_ != State::Insert && state_ != State::Edit)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    buffer_[index] = value;
    changed_[std::size_t(index)] = true;
    modified_ = true;
    emit rowChanged(current_);
}

void Table::post()
{
    requireActive();
    if (state_ != State::Insert && state_ != State::Edit)
        return;

    const std::string table = quoteIdentifier(schema_.table).toStdString();
    std::vector<std::string> columns;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        if (!changed_[i])
            continue;
        columns.push_back(quoteIdentifier(schema_.columns[int(i)]).toStdString());
        values.push_back(buffer_[int(i)].toStdString());
    }

    if (state_ == State::Insert) {
        std::int64_t rowId = 0;
        try {
            std::string sql = "INSERT INTO " + table;
            if (columns.empty()) {
                sql += " DEFAULT VALUES";
            } else {
                std::string names, marks;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    names += (i ? "," : "") + columns[i];
                    marks += i ? ",?" : "?";
                }
                sql += " (" + names + ") VALUES (" + marks + ")";
            }
            Run insert(statement(sql));
            insert.bind(values);
            const int rc = insert.step();
            if (rc != SQLITE_DONE)
                failStep(rc);
            rowId = sqlite3_last_insert_rowid(handle());
        } catch (const SQLite::Exception& e) {
            failEngine(e); // the new record stays pending, its fields set
        }
        if (rowsKept_)
            keptRows_.insert(rowId);
        const int pendingRow = int(rowIds_.size());
        // The record is in the file now; whatever happens next must not leave
        // it pending, or the next post would store it a second time.
        bool visible = true;
        try {
            visible = passesFilter(rowId);
        } catch (const Error&) {
        }
        resetBuffer();
        state_ = State::Browse;
        if (visible) {
            allRows();
            const int row = int(rowIds_.insert(rowId));
            if (row == pendingRow) {
                emit rowChanged(row);
            } else {
                emit rowRemoved(pendingRow);
                emit rowInserted(row);
            }
            placeCursor(row);
        } else {
            emit rowRemoved(pendingRow);
            placeCursor(rowIds_.empty() ? -1 : std::min(pendingRow, int(rowIds_.size()) - 1));
        }
        emit stateChanged(state_);
        return;
    }

    // Edit state: write the changed fields of the current record.
    const std::int64_t rowId = rowIds_[std::size_t(current_)];
    if (!columns.empty()) {
        int updated = 0;
        try {
            std::string sets;
            for (std::size_t i = 0; i < columns.size(); ++i)
                sets += (i ? "," : "") + columns[i] + " = ?";
            // Written only over the entry as it was when the edit began, never
            // over one another program put there since.
            Run update(statement("UPDATE " + table + " SET " + sets + " WHERE rowid = ?" + sameRecordSql()));
            update.bind(values);
            update.bind(int(values.size()) + 1, rowId);
            const std::vector<std::optional<std::string>> original = recordParams(original_);
            update.bind(original, int(values.size()) + 2);
            const int rc = update.step();
            if (rc != SQLITE_DONE)
                failStep(rc);
            updated = sqlite3_changes(handle());
        } catch (const SQLite::Exception& e) {
            failEngine(e); // the edit stays pending
        }
        if (updated == 0)
            fail(QStringLiteral("%1: another program changed or deleted this entry since the edit began; "
                                "the change was not saved (Escape gives it up)")
                     .arg(describeFile(openPath_)));
    }
    records_.remove(rowId);
    bool visible = true;
    try {
        visible = passesFilter(rowId);
    } catch (const Error&) {
    }
    resetBuffer();
    state_ = State::Browse;
    const int row = current_;
    if (visible) {
        emit rowChanged(row);
    } else {
        allRows();
        rowIds_.erase(std::size_t(row));
        emit rowRemoved(row);
        placeCursor(rowIds_.empty() ? -1 : std::min(row, int(rowIds_.size()) - 1));
    }
    emit stateChanged(state_);
}

void Table::cancel()
{
    if (state_ == State::Insert) {
        const int pendingRow = int(rowIds_.size());
        resetBuffer();
        state_ = State::Browse;
        emit rowRemoved(pendingRow);
        placeCursor(rowIds_.empty() ? -1 : int(rowIds_.size()) - 1);
        emit stateChanged(state_);
    } else if (state_ == State::Edit) {
        resetBuffer();
        state_ = State::Browse;
        emit rowChanged(current_);
        emit stateChanged(state_);
    }
}

void Table::setFilter(const QString& expression)
{
    if (active())
        checkBrowseMode();
    std::optional<FilterCondition> condition;
    if (!expression.trimmed().isEmpty()) {
        try {
            condition = parseFilterExpression(expression);
        } catch (const Error& e) {
            fail(e.message());
        }
    }
    filter_ = expression;
    condition_ = std::move(condition);
    if (active() && filtered_)
        relist();
}

void Table::setFiltered(bool on)
{
    if (!active()) {
        filtered_ = on;
        return;
    }
    checkBrowseMode();
    if (on != filtered_) {
        filtered_ = on;
        try {
            relist();
        } catch (...) {
            filtered_ = !on;
            throw;
        }
        return; // relist put the cursor on the first record
    }
    placeCursor(rowIds_.empty() ? -1 : 0);
}

void Table::remove()
{
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Edit)
        cancel();
    if (isEmpty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = current_;
    allRows(true); // the cursor moves to a neighbour, which may not be listed yet
    const std::int64_t rowId = rowIds_[std::size_t(row)];
    // Deleted only if it is still the entry the user saw: another program may
    // have changed it, or deleted it and been handed the same row id again.
    const QStringList shown = shownRecord(rowId);
    int deleted = 0;
    try {
        Run erase(statement("DELETE FROM " + quoteIdentifier(schema_.table).toStdString() + " WHERE rowid = ?" +
                            sameRecordSql()));
        erase.bind(1, rowId);
        const std::vector<std::optional<std::string>> values = recordParams(shown);
        erase.bind(values, 2);
        const int rc = erase.step();
        if (rc != SQLITE_DONE)
            failStep(rc);
        deleted = sqlite3_changes(handle());
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
    if (deleted == 0) {
        records_.remove(rowId); // show it as it is now
        emit rowChanged(row);
        fail(QStringLiteral("%1: another program changed or deleted this entry since it was shown; "
                            "nothing was deleted")
                 .arg(describeFile(openPath_)));
    }
    records_.remove(rowId);
    rowIds_.erase(std::size_t(row));
    if (rowsKept_)
        keptRows_.eraseId(rowId);
    emit rowRemoved(row);
    placeCursor(rowIds_.empty() ? -1 : std::min(row, int(rowIds_.size()) - 1));
}

} // namespace platform::db
