#include "platform/db/RowListing.h"

#include "platform/db/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

namespace platform::db {
namespace {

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

void RowListing::start(Statements& statements, const std::string& table, const std::string& listingIndex)
{
    stop();
    statements_ = &statements;
    const int rc = registerRowIdCollector(statements.handle(), &sink_);
    if (rc != SQLITE_OK)
        statements.fail(rc);
    // All row ids are read from the smallest b-tree that holds them all: the
    // listing index when there is one, sorted here; otherwise the table
    // itself, in order already.
    headSql_ = "SELECT rowid FROM " + table + " ORDER BY rowid LIMIT " + std::to_string(kHeadRows);
    whereSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " WHERE ";
    allSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table +
              (listingIndex.empty() ? std::string(" NOT INDEXED") : " INDEXED BY " + listingIndex);
}

void RowListing::stop()
{
    statements_ = nullptr;
    lastWhere_ = nullptr;
    lastWhereSql_.clear();
    rows_.clear();
    partial_ = false;
    failed_ = false;
    unfiltered_ = false;
    forgetKeptRows();
}

std::vector<std::int64_t> RowListing::collect(sqlite3_stmt* prepared, const std::vector<std::string>& params)
{
    std::vector<std::int64_t> ids;
    Run run(prepared);
    run.bind(params);
    Collect collecting(sink_, ids);
    const int rc = run.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        statements_->fail(rc);
    return ids;
}

void RowListing::list(const BoundCondition* where)
{
    std::vector<std::int64_t> ids;
    bool partial = false;
    if (!where) {
        Run head(statements_->get(headSql_));
        int rc;
        while ((rc = head.step()) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(*head, 0));
        if (rc != SQLITE_DONE)
            statements_->fail(rc);
        partial = ids.size() == kHeadRows;
    } else {
        // No ORDER BY: the planner is then free to walk the index, and
        // sorting the matching ids here is cheaper than asking SQLite to.
        // Searches by one field one after another share a statement: keep it
        // at hand rather than hash its long text each time.
        if (where->sql != lastWhereSql_ || !lastWhere_) {
            lastWhere_ = statements_->get(whereSql_ + where->sql);
            lastWhereSql_ = where->sql;
        }
        ids = collect(lastWhere_, where->params);
        sortRowIds(ids);
    }
    bool reused = false;
    if (where) {
        // Leaving the whole table for a condition: keep its rows for the way back.
        if (unfiltered_ && !partial_ && rows_.size() >= kHeadRows) {
            keptVersion_ = othersVersion();
            rowsKept_ = keptVersion_ >= 0;
            if (rowsKept_)
                keptRows_ = std::move(rows_);
        }
    } else if (rowsKept_) {
        // Back to the whole table: the rows kept are its rows if nobody else
        // wrote since, which the first rows just listed must bear out.
        reused = partial && othersVersion() == keptVersion_ && keptRows_.size() >= ids.size();
        for (std::size_t i = 0; reused && i < ids.size(); ++i)
            reused = keptRows_[i] == ids[i];
        if (reused) {
            rows_ = std::move(keptRows_);
            partial = false;
        }
        forgetKeptRows();
    }
    if (!reused)
        rows_.assign(std::move(ids));
    partial_ = partial;
    unfiltered_ = !where;
    failed_ = false;
}

const RowIdList& RowListing::all(bool raise)
{
    if (!partial_)
        return rows_;
    // Views ask for this from inside Qt (a row count, a cell), where nothing
    // may be thrown: if the file cannot be read now, the rows listed so far
    // stay the table's rows, and they ask no more (a locked file would hold
    // every paint for the busy timeout). The user's next append or delete
    // lists again, and says so if it still cannot.
    if (failed_ && !raise)
        return rows_;
    std::vector<std::int64_t> ids;
    try {
        ids = collect(statements_->get(allSql_), {});
        sortRowIds(ids);
    } catch (const std::exception&) {
        failed_ = true;
        if (raise)
            throw;
        return rows_;
    }
    failed_ = false;
    // Every row listed before keeps its place, also if another program
    // deleted it meanwhile (it then reads as empty).
    const std::vector<std::int64_t> listed = rows_.toVector();
    if (!std::includes(ids.begin(), ids.end(), listed.begin(), listed.end())) {
        std::vector<std::int64_t> merged;
        merged.reserve(ids.size() + listed.size());
        std::set_union(ids.begin(), ids.end(), listed.begin(), listed.end(), std::back_inserter(merged));
        ids.swap(merged);
    }
    rows_.assign(std::move(ids));
    partial_ = false;
    return rows_;
}

void RowListing::inserted(std::int64_t rowId)
{
    if (rowsKept_)
        keptRows_.insert(rowId);
}

void RowListing::erased(std::int64_t rowId)
{
    if (rowsKept_)
        keptRows_.eraseId(rowId);
}

std::int64_t RowListing::othersVersion()
{
    // Changes only when another connection commits to the file.
    try {
        Run run(statements_->get("PRAGMA data_version"));
        if (run.step() == SQLITE_ROW)
            return sqlite3_column_int64(*run, 0);
    } catch (const std::exception&) {
    }
    return -1;
}

void RowListing::forgetKeptRows()
{
    keptRows_.clear();
    rowsKept_ = false;
    keptVersion_ = -1;
}

} // namespace platform::db
