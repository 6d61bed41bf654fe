/*
 * Runs the table's operations through prepared SQLite statements over one list of row ids,
 * rowIds_. open() must come first: it prepares the fixed statements and lists up to 64 ids.
 * rowCount() completes a partial list, and readRows(), rowAt() and remove() turn a row's position
 * into its id through that list. search() replaces the list but may set the whole table's ids
 * aside in kept_, which listAll() takes back if they still hold. Failures reported through fail()
 * throw std::runtime_error.
 */
#include "Baseline.h"

#include "platform/db/RowIds.h"

#include <algorithm>
#include <stdexcept>

namespace bench {

void Baseline::fail(const std::string& what) const
{
    throw std::runtime_error("baseline: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "no database"));
}

sqlite3_stmt* Baseline::prepare(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK)
        fail("prepare " + sql.substr(0, 60));
    statements_.push_back(stmt);
    return stmt;
}

void Baseline::step(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    // Reset before the check, so the statement can be run again even when fail() throws; rc
    // already holds the outcome.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail("step");
}

void Baseline::open()
{
    if (db_)
        return;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        fail("open " + path_);
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_exec(db_, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("pragma");
    // Must come before the statements below: SQLite refuses to prepare one that calls a function
    // it does not know, here collect_rowids.
    if (platform::db::registerRowIdCollector(db_, &sink_) != SQLITE_OK)
        fail("collector");
    selectRecord_ = prepare(R"(SELECT "num","name","family","add" FROM "bank" WHERE rowid = ?)");
    // The 32 marks must match kReadAhead in readRows(), which binds one row id to each.
    std::string marks;
    for (int i = 0; i < 32; ++i)
        marks += i ? ",?" : "?";
    readAhead_ = prepare(R"(SELECT rowid,"num","name","family","add" FROM "bank" WHERE rowid IN ()" + marks + ")");
    listHead_ = prepare(R"(SELECT rowid FROM "bank" ORDER BY rowid LIMIT 64)");
    // INDEXED BY makes the prepare fail if that index cannot be used, rather than letting SQLite
    // choose another plan.
    listAll_ = prepare(R"(SELECT collect_rowids(rowid) FROM "bank" INDEXED BY "bank_name_folded")");
    insert_ = prepare(R"(INSERT INTO "bank" ("num","name","family","add") VALUES (?,?,?,?))");
    delete_ = prepare(R"(DELETE FROM "bank" WHERE rowid = ? AND CAST("num" AS TEXT) IS ? AND )"
                      R"(CAST("name" AS TEXT) IS ? AND CAST("family" AS TEXT) IS ? AND CAST("add" AS TEXT) IS ?)");
    dataVersion_ = prepare("PRAGMA data_version");
    listHead();
}

void Baseline::close()
{
    // sqlite3_close() refuses to close a connection that still has statements, so all are
    // finalized first, including those of earlier searches.
    for (sqlite3_stmt* stmt : statements_)
        sqlite3_finalize(stmt);
    statements_.clear();
    selectRecord_ = readAhead_ = listHead_ = listAll_ = insert_ = delete_ = search_ = dataVersion_ = nullptr;
    partial_ = unfiltered_ = false;
    kept_.clear();
    keptVersion_ = -1;
    // Cleared together with search_: otherwise the same condition after a reopen would look
    // already prepared and search() would run a null statement.
    searchSql_.clear();
    rowIds_.clear();
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

void Baseline::listHead()
{
    rowIds_.clear();
    while (sqlite3_step(listHead_) == SQLITE_ROW)
        rowIds_.push_back(sqlite3_column_int64(listHead_, 0));
    sqlite3_reset(listHead_);
    // A full 64 means there may be more. A table of exactly 64 rows counts as partial too, and
    // rowCount() then collects the same 64 ids.
    partial_ = rowIds_.size() == 64;
}

void Baseline::collect(sqlite3_stmt* stmt)
{
    rowIds_.clear();
    // The collector was given the address of sink_ in open(), so this directs the ids of the
    // coming step into rowIds_.
    sink_ = &rowIds_;
    const int rc = sqlite3_step(stmt);
    sink_ = nullptr;
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail("collect");
    platform::db::sortRowIds(rowIds_);
    partial_ = false;
}

std::int64_t Baseline::othersVersion()
{
    std::int64_t version = -1;
    if (sqlite3_step(dataVersion_) == SQLITE_ROW)
        version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    return version;
}

void Baseline::listAll()
{
    listHead();
    // The kept list is taken back only if the table still has at least 64 rows, no other
    // connection has committed since (data_version would differ) and its first 64 ids equal those
    // just read. Otherwise the fresh head stays and the rest is listed when needed. A keptVersion_
    // of -1 means nothing is kept.
    if (keptVersion_ >= 0 && partial_ && kept_.size() >= rowIds_.size() && othersVersion() == keptVersion_ &&
        std::equal(rowIds_.begin(), rowIds_.end(), kept_.begin())) {
        rowIds_.swap(kept_);
        partial_ = false;
    }
    kept_.clear();
    keptVersion_ = -1;
    unfiltered_ = true;
}

void Baseline::search(const std::string& conditionSql, const std::vector<std::string>& params)
{
    if (conditionSql != searchSql_) {
        search_ = prepare(R"(SELECT collect_rowids(rowid) FROM "bank" WHERE )" + conditionSql);
        searchSql_ = conditionSql;
    }
    // SQLite holds only pointers to these texts, which is enough because collect() runs the query
    // while params is alive.
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(search_, int(i) + 1, params[i].data(), int(params[i].size()), SQLITE_STATIC);
    std::vector<std::int64_t> all;
    // Moved out before collect() clears rowIds_. Shorter lists are not worth keeping, as
    // listHead() reads fewer than 64 rows completely.
    if (unfiltered_ && !partial_ && rowIds_.size() >= 64)
        all.swap(rowIds_);
    collect(search_);
    // In a search straight after another, all is empty, so the list kept by the earlier one stays
    // with its version.
    if (!all.empty()) {
        kept_.swap(all);
        keptVersion_ = othersVersion();
    }
    unfiltered_ = false;
}

std::int64_t Baseline::rowCount()
{
    if (partial_)
        collect(listAll_);
    return std::int64_t(rowIds_.size());
}

std::int64_t Baseline::rowIdAt(std::int64_t row)
{
    // Positions in the head are answered without listing the whole table; one past it completes
    // the list first. The row must be below rowCount().
    if (partial_ && row >= std::int64_t(rowIds_.size()))
        rowCount();
    return rowIds_[std::size_t(row)];
}

std::size_t Baseline::readRows(std::int64_t first, std::int64_t count)
{
    // As the layer reads a screen: the 32 rows from the first one asked for,
    // in one statement.
    constexpr std::int64_t kReadAhead = 32;
    std::size_t bytes = 0;
    const std::int64_t total = rowCount();
    const std::int64_t end = std::min(first + count, total);
    for (std::int64_t from = first; from < end; from += kReadAhead) {
        // Bounded by the table, not by end: 5 rows asked from row 10 of 100 still read rows 10 to
        // 41. With 40 rows, the batch from 32 binds 8 ids and leaves 24 marks NULL, which match no
        // row.
        const std::int64_t to = std::min(from + kReadAhead, total);
        for (std::int64_t row = from; row < to; ++row)
            sqlite3_bind_int64(readAhead_, int(row - from) + 1, rowIdAt(row));
        // Fetched, that is copied out: SQLite's pointers last until the next step.
        while (sqlite3_step(readAhead_) == SQLITE_ROW) {
            for (int field = 1; field <= 4; ++field) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(readAhead_, field));
                fetched_[std::size_t(field - 1)].assign(text ? text : "",
                                                        std::size_t(sqlite3_column_bytes(readAhead_, field)));
                bytes += fetched_[std::size_t(field - 1)].size() + 1;
            }
        }
        sqlite3_reset(readAhead_);
        // Without this, a short batch would read again the rows left bound by the one before.
        sqlite3_clear_bindings(readAhead_);
    }
    return bytes;
}

std::int64_t Baseline::insert(const Row& values)
{
    rowCount(); // as the layer lists every row before a new one
    for (int field = 0; field < 4; ++field)
        sqlite3_bind_text(insert_, field + 1, values[field].data(), int(values[field].size()), SQLITE_STATIC);
    step(insert_);
    const std::int64_t rowId = sqlite3_last_insert_rowid(db_);
    rowIds_.push_back(rowId);
    return rowId;
}

Row Baseline::rowAt(std::int64_t row)
{
    Row values;
    sqlite3_bind_int64(selectRecord_, 1, rowIdAt(row));
    if (sqlite3_step(selectRecord_) == SQLITE_ROW) {
        for (int field = 0; field < 4; ++field) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(selectRecord_, field));
            values[field].assign(text ? text : "", std::size_t(sqlite3_column_bytes(selectRecord_, field)));
        }
    }
    sqlite3_reset(selectRecord_);
    return values;
}

void Baseline::remove(std::int64_t row, const Row& shown)
{
    sqlite3_bind_int64(delete_, 1, rowIdAt(row));
    for (int field = 0; field < 4; ++field)
        sqlite3_bind_text(delete_, field + 2, shown[field].data(), int(shown[field].size()), SQLITE_STATIC);
    step(delete_);
    // The DELETE compares all four values as well as the id, so a row changed since it was shown
    // deletes nothing and ends here.
    if (sqlite3_changes(db_) != 1)
        fail("the row to delete was not there");
    // The list is the benchmark's bookkeeping here, not part of the work timed
    // against the layer: the last row takes the deleted one's place.
    rowIds_[std::size_t(row)] = rowIds_.back();
    rowIds_.pop_back();
}

} // namespace bench
