#include "platform/db/TableRecords.h"

#include "platform/Error.h"
#include "platform/db/RowIds.h"
#include "platform/db/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace platform::db {

void TableRecords::attach(Statements& statements, const TableSchema& schema, const QString& path,
                          std::function<void()> gone)
{
    gone_ = std::move(gone);
    statements_ = &statements;
    schema_ = schema;
    path_ = path;
    table_ = quoteIdentifier(schema_.table).toStdString();
    QStringList quoted;
    for (const QString& column : schema_.columns)
        quoted.append(quoteIdentifier(column));
    const QString table = QString::fromStdString(table_);
    selectRecord_ =
        statements_->get(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quoted.join(u','), table).toStdString());
    QStringList marks;
    for (std::size_t i = 0; i < kReadAhead; ++i)
        marks.append(QStringLiteral("?"));
    readAhead_ = statements_->get(QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid IN (%3)")
                                      .arg(quoted.join(u','), table, marks.join(u','))
                                      .toStdString());
}

void TableRecords::detach()
{
    gone_ = nullptr;
    selectRecord_ = nullptr;
    readAhead_ = nullptr;
    statements_ = nullptr;
}

void TableRecords::noteVersion()
{
    sqlite3_file_control(statements_->handle(), "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion_);
}

bool TableRecords::forgetIfChanged()
{
    // The values kept stay right as long as no other program wrote to the
    // file. The pager's data version, as of the listing just made, says
    // whether anything did (our own writes count too; they are rare).
    unsigned int version = 0;
    const bool changed =
        sqlite3_file_control(statements_->handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK ||
        version != dataVersion_;
    if (changed)
        cache_.clear();
    dataVersion_ = version;
    return changed;
}

void TableRecords::read(std::int64_t rowId)
{
    const int fields = int(schema_.columns.size());
    Run select(selectRecord_);
    select.bind(1, rowId);
    const int rc = select.step();
    if (rc == SQLITE_ROW) {
        cache_.keep(rowId, *select, 0, fields);
        return;
    }
    if (rc != SQLITE_DONE)
        statements_->fail(rc);
    cache_.keep(rowId, nullptr, 0, fields);
    if (gone_)
        gone_();
}

QStringList TableRecords::values(std::int64_t rowId)
{
    if (auto kept = cache_.values(rowId))
        return *kept;
    read(rowId);
    return cache_.values(rowId).value_or(QStringList());
}

std::vector<std::optional<std::string>> TableRecords::storedBytes(std::int64_t rowId)
{
    if (!cache_.contains(rowId))
        read(rowId);
    return cache_.storedBytes(rowId).value_or(std::vector<std::optional<std::string>>());
}

void TableRecords::readAhead(const RowIdList& ids, std::size_t row)
{
    std::array<std::int64_t, kReadAhead> missing;
    std::size_t count = 0;
    const std::size_t end = std::min(ids.size(), row + kReadAhead);
    for (std::size_t r = row; r < end; ++r)
        if (const std::int64_t id = ids[r]; !cache_.contains(id))
            missing[count++] = id;
    if (count < 2)
        return; // values() reads one as well
    cache_.warm(missing.data(), count);
    const int fields = int(schema_.columns.size());
    Run select(readAhead_);
    for (std::size_t i = 0; i < count; ++i)
        select.bind(int(i) + 1, missing[i]); // the places left over stay NULL and match nothing
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        cache_.keep(sqlite3_column_int64(*select, 0), *select, 1, fields);
    if (rc != SQLITE_DONE)
        statements_->fail(rc);
    // Those the file no longer holds are read one by one, as empty records.
}

std::string TableRecords::sameRecordSql() const
{
    // Compared as text, the way values are read: a number another tool
    // stored compares as the text it was shown as, and text that is not
    // UTF-8 or a blob as the bytes it was read as (RecordCache::storedBytes).
    std::string sql;
    for (const QString& column : schema_.columns)
        sql += " AND CAST(" + quoteIdentifier(column).toStdString() + " AS TEXT) IS ?";
    return sql;
}

bool TableRecords::passes(std::int64_t rowId, const BoundCondition& where) const
{
    Run check(statements_->get("SELECT 1 FROM " + table_ + " WHERE rowid = ? AND " + where.sql));
    check.bind(1, rowId);
    check.bind(where.params, 2);
    const int rc = check.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        statements_->fail(rc);
    return rc == SQLITE_ROW;
}

std::int64_t TableRecords::insert(const std::vector<std::string>& columns, const std::vector<std::string>& values) const
{
    std::string sql = "INSERT INTO " + table_;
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
    Run insert(statements_->get(sql));
    insert.bind(values);
    // A conflict clause IGNORE or a trigger's RAISE(IGNORE) drops the row
    // without an error.
    if (write(insert) == 0)
        throw Error(QStringLiteral("%1 refused the entry: a rule of the table (an IGNORE conflict clause or a trigger) "
                                   "dropped it, so nothing was saved")
                        .arg(describeFile(path_)));
    return sqlite3_last_insert_rowid(statements_->handle());
}

void TableRecords::update(std::int64_t rowId, const std::vector<std::string>& columns,
                          const std::vector<std::string>& values,
                          const std::vector<std::optional<std::string>>& shown) const
{
    std::string sets;
    for (std::size_t i = 0; i < columns.size(); ++i)
        sets += (i ? "," : "") + columns[i] + " = ?";
    // Written only over the entry as it was when the edit began, never over
    // one another program put there since.
    Run update(statements_->get("UPDATE " + table_ + " SET " + sets + " WHERE rowid = ?" + sameRecordSql()));
    update.bind(values);
    update.bind(int(values.size()) + 1, rowId);
    update.bind(shown, int(values.size()) + 2);
    if (write(update) == 0)
        throw Error(QStringLiteral("%1: another program changed or deleted this entry since the edit began; "
                                   "the change was not saved (Escape gives it up)")
                        .arg(describeFile(path_)));
}

bool TableRecords::remove(std::int64_t rowId, const std::vector<std::optional<std::string>>& shown) const
{
    Run erase(statements_->get("DELETE FROM " + table_ + " WHERE rowid = ?" + sameRecordSql()));
    erase.bind(1, rowId);
    erase.bind(shown, 2);
    return write(erase) != 0;
}

int TableRecords::write(Run& statement) const
{
    const int rc = statement.step();
    if (rc != SQLITE_DONE)
        statements_->fail(rc);
    return sqlite3_changes(statements_->handle());
}

} // namespace platform::db
