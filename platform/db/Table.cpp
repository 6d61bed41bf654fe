#include "platform/db/Table.h"

#include "platform/Error.h"
#include "platform/db/Collation.h"
#include "platform/db/FilterSql.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

namespace platform::db {
namespace {

void bindAll(SQLite::Statement& statement, const std::vector<std::string>& params, int first = 1)
{
    for (std::size_t i = 0; i < params.size(); ++i)
        statement.bind(first + int(i), params[i]);
}

// A stored value exactly as stored. QString::fromUtf8 would drop a leading
// U+FEFF, and a value read that way and written back would lose it.
QString storedText(const SQLite::Column& column)
{
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes()));
}

} // namespace

Table::Table(QObject* parent) : QObject(parent) {}

Table::~Table() = default;

void Table::setTableName(const QString& name)
{
    if (active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    tableName_ = name;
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
        fail(describeEngineError(*engine, openPath_));
    if (const auto* own = dynamic_cast<const Error*>(&error))
        fail(own->message());
    fail(QString::fromLocal8Bit(error.what()));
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
        db = openTableFile(path, QFileInfo(tableName_).completeBaseName(), schema);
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
        selectRecord_ = std::make_unique<SQLite::Statement>(
            *db_, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                      .arg(quoted.join(u','), quoteIdentifier(schema_.table))
                      .toStdString());
        rowIds_ = queryRowIds(activeCondition());
    } catch (const std::exception& e) {
        selectRecord_.reset();
        db_.reset();
        rowIds_.clear();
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
    selectRecord_.reset();
    db_.reset();
    rowIds_.clear();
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
    if (!filtered_ || filter_.trimmed().isEmpty())
        return std::nullopt;
    try {
        return parseFilterExpression(filter_);
    } catch (const Error& e) {
        fail(e.message());
    }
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

std::vector<std::int64_t> Table::queryRowIds(const std::optional<FilterCondition>& condition) const
{
    const std::string table = quoteIdentifier(schema_.table).toStdString();
    std::vector<std::int64_t> ids;
    try {
        if (!condition) {
            SQLite::Statement all(*db_, "SELECT rowid FROM " + table + " ORDER BY rowid");
            while (all.executeStep())
                ids.push_back(all.getColumn(0).getInt64());
            return ids;
        }
        const BoundCondition where = conditionSql(*condition, schema_.columns[fieldIndexOrFail(condition->field)]);
        // No ORDER BY: the planner is then free to walk the index, and sorting
        // the few matching ids here is cheaper than asking SQLite to.
        SQLite::Statement matching(*db_, "SELECT rowid FROM " + table + " WHERE " + where.sql);
        bindAll(matching, where.params);
        while (matching.executeStep())
            ids.push_back(matching.getColumn(0).getInt64());
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool Table::passesFilter(std::int64_t rowId) const
{
    const auto condition = activeCondition();
    if (!condition)
        return true;
    const BoundCondition where = conditionSql(*condition, schema_.columns[fieldIndexOrFail(condition->field)]);
    try {
        SQLite::Statement check(*db_, "SELECT 1 FROM " + quoteIdentifier(schema_.table).toStdString() +
                                          " WHERE rowid = ? AND " + where.sql);
        check.bind(1, static_cast<int64_t>(rowId));
        bindAll(check, where.params, 2);
        return check.executeStep();
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
}

void Table::relist()
{
    rowIds_ = queryRowIds(activeCondition());
    records_.clear();
    current_ = rowIds_.empty() ? -1 : 0;
    emit rowsReset();
    emit currentChanged(current_);
}

QStringList Table::readRecord(std::int64_t rowId) const
{
    if (QStringList* cached = records_.object(rowId))
        return *cached;
    QStringList values;
    try {
        selectRecord_->reset();
        selectRecord_->bind(1, static_cast<int64_t>(rowId));
        if (selectRecord_->executeStep()) {
            for (int i = 0; i < schema_.columns.size(); ++i) {
                const SQLite::Column column = selectRecord_->getColumn(i);
                values.append(column.isNull() ? QString() : storedText(column));
            }
        }
        selectRecord_->reset();
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
    // A record gone from the file (another program deleted it) reads as empty.
    while (values.size() < schema_.columns.size())
        values.append(QString());
    records_.insert(rowId, new QStringList(values));
    return values;
}

int Table::recordCount() const
{
    return int(rowIds_.size()) + (state_ == State::Insert ? 1 : 0);
}

QString Table::value(int row, int field) const
{
    if (field < 0 || field >= schema_.columns.size() || row < 0 || row >= recordCount())
        return QString();
    if (isPendingRow(row) || (state_ == State::Edit && row == current_))
        return buffer_.value(field);
    return readRecord(rowIds_[std::size_t(row)]).value(field);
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
    buffer_ = readRecord(rowIds_[std::size_t(current_)]);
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
            SQLite::Statement insert(*db_, sql);
            bindAll(insert, values);
            insert.exec();
            rowId = db_->getLastInsertRowid();
        } catch (const SQLite::Exception& e) {
            failEngine(e); // the new record stays pending, its fields set
        }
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
            const auto at = std::lower_bound(rowIds_.begin(), rowIds_.end(), rowId);
            const int row = int(at - rowIds_.begin());
            rowIds_.insert(at, rowId);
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
        try {
            std::string sets;
            for (std::size_t i = 0; i < columns.size(); ++i)
                sets += (i ? "," : "") + columns[i] + " = ?";
            SQLite::Statement update(*db_, "UPDATE " + table + " SET " + sets + " WHERE rowid = ?");
            bindAll(update, values);
            update.bind(int(values.size()) + 1, static_cast<int64_t>(rowId));
            update.exec();
        } catch (const SQLite::Exception& e) {
            failEngine(e); // the edit stays pending
        }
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
        rowIds_.erase(rowIds_.begin() + row);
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
    if (!expression.trimmed().isEmpty()) {
        try {
            parseFilterExpression(expression);
        } catch (const Error& e) {
            fail(e.message());
        }
    }
    filter_ = expression;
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
    const std::int64_t rowId = rowIds_[std::size_t(row)];
    try {
        SQLite::Statement erase(*db_, "DELETE FROM " + quoteIdentifier(schema_.table).toStdString() +
                                          " WHERE rowid = ?");
        erase.bind(1, static_cast<int64_t>(rowId));
        erase.exec();
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
    records_.remove(rowId);
    rowIds_.erase(rowIds_.begin() + row);
    emit rowRemoved(row);
    placeCursor(rowIds_.empty() ? -1 : std::min(row, int(rowIds_.size()) - 1));
}

} // namespace platform::db
