#include "platform/db/RowListing.h"
#include "platform/db/RowListingParts.h"

#include "platform/db/CheckTurn.h"
#include "platform/db/Collation.h"
#include "platform/db/Statements.h"
#include "platform/db/TableFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

namespace platform::db {
namespace {


// Ids below this are gathered as bits whatever the count of rows: at most
// a megabyte of them.
constexpr std::int64_t kBitsAlways = std::int64_t(1) << 23;

} // namespace


void RowListing::start(Statements& statements, const std::string& table, IndexChoice listingIndex, std::string path)
{
    stop();
    statements_ = &statements;
    table_ = table;
    path_ = std::move(path);
    listingIndex_ = std::move(listingIndex);
    int rc = registerRowIdCollector(statements.handle(), &sink_);
    if (rc == SQLITE_OK)
        rc = registerFoldedStarts(statements.handle());
    if (rc != SQLITE_OK)
        statements.fail(rc);
    dataVersion_ = statements.get("PRAGMA data_version");
    headSql_ = "SELECT rowid FROM " + table + " ORDER BY rowid LIMIT " + std::to_string(limits_.firstRows);
    // Each a step to one end of the table's b-tree.
    boundsSql_ = "SELECT (SELECT min(rowid) FROM " + table + "), (SELECT max(rowid) FROM " + table + ")";
    whereSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " WHERE ";
    // In table order already: the table's own b-tree from that id on.
    newerSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM " + table + " WHERE rowid > ?";
    chooseIndex();
}

std::int64_t RowListing::schemaVersion()
{
    Run run(statements_->get("PRAGMA schema_version"));
    const int rc = run.step();
    if (rc != SQLITE_ROW)
        statements_->fail(rc);
    return sqlite3_column_int64(*run, 0);
}

void RowListing::chooseIndex()
{
    // All row ids are read from the smallest b-tree that holds them all: the
    // listing index when there is one, sorted here; otherwise the table
    // itself, in order already. Named, the index binds the statement to it:
    // the choice is made again when the schema changed.
    schemaVersion_ = schemaVersion();
    const std::string index = listingIndex_ ? listingIndex_() : std::string();
    from_ = " FROM " + table_ + (index.empty() ? std::string(" NOT INDEXED") : " INDEXED BY " + index);
    allSql_ = std::string("SELECT ") + kRowIdCollector + "(rowid)" + from_;
}

void RowListing::stop()
{
    check_.stop();
    rest_.stop();
    restPutOff_ = false;
    where_.reset();
    restLimit_ = 0;
    statements_ = nullptr;
    dataVersion_ = nullptr;
    path_.clear();
    listingIndex_ = nullptr;
    schemaVersion_ = -1;
    lastWhere_ = nullptr;
    lastWhereSql_.clear();
    rows_.clear();
    partial_ = false;
    failed_ = false;
    unfiltered_ = false;
    othersDeleted_ = false;
    listedVersion_ = -1;
    seenVersion_ = -1;
    seenInTurn_ = 0;
    boundsVersion_ = -1;
    forgetKeptRows();
}

RowListing::Gathered RowListing::gather(sqlite3_stmt* prepared, const std::vector<std::string>& params,
                                        const RowIdList* keep, std::int64_t version, bool wholeTable)
{
    // The ids a listing can give lie between the table's lowest and highest
    // row id as of this read transaction (each found at one end of its
    // b-tree), and `keep`'s between its first and last. Read once for each
    // data version: a search that finds a few costs hardly more than that.
    readBounds(version);
    std::int64_t low = lowId_;
    std::int64_t high = highId_;
    if (keep && !keep->empty()) {
        low = high < 0 ? (*keep)[0] : std::min(low, (*keep)[0]);
        high = std::max(high, keep->back());
    }
    // A bit for every id up to the highest: worth it while that is at most
    // a megabyte, or a byte for every eight rows already known.
    const std::int64_t known = std::int64_t(std::max(rows_.size(), keptRows_.size()));
    Gathered gathered;
    // The whole table's ids are most often nearly every id up to the highest
    // (the collector turns to bits only once the ids took as much room).
    if (low >= 0 && (high < kBitsAlways || high / 64 < known || wholeTable)) {
        gathered.bits.emplace(high + 1);
        bool intoBits = false;
        {
            Run run(prepared);
            run.bind(params);
            // As ids while they take less room than the bits would: a search
            // that finds a few walks those few, not a bit for every row.
            Collect collecting(sink_, gathered.ids, *gathered.bits, std::size_t(high / 64) + 1);
            const int rc = run.step();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                statements_->fail(rc);
            intoBits = collecting.intoBits();
        }
        if (!intoBits) {
            gathered.bits.reset();
            return gathered;
        }
        if (!gathered.bits->overflowed())
            return gathered;
        gathered.bits.reset(); // not within the bounds read: listed as they come
        gathered.ids.clear();
    }
    Run run(prepared);
    run.bind(params);
    Collect collecting(sink_, gathered.ids);
    const int rc = run.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        statements_->fail(rc);
    return gathered;
}

void RowListing::readBounds(std::int64_t version)
{
    if (version >= 0 && version == boundsVersion_)
        return;
    Run bounds(statements_->get(boundsSql_));
    const int rc = bounds.step();
    if (rc != SQLITE_ROW)
        statements_->fail(rc);
    lowId_ = 0;
    highId_ = -1;
    if (sqlite3_column_type(*bounds, 0) != SQLITE_NULL) {
        lowId_ = sqlite3_column_int64(*bounds, 0);
        highId_ = sqlite3_column_int64(*bounds, 1);
    }
    boundsVersion_ = version;
}

RowIdList RowListing::rowsOf(Gathered&& gathered, const RowIdList* keep)
{
    RowIdList rows;
    if (gathered.bits) {
        if (keep)
            keep->forEach([&](std::int64_t id) { gathered.bits->add(id); });
        rows.assign(*gathered.bits);
        return rows;
    }
    std::vector<std::int64_t>& ids = gathered.ids;
    sortRowIds(ids);
    if (keep) {
        std::vector<std::int64_t> missing;
        keep->forEach([&](std::int64_t id) {
            if (!std::binary_search(ids.begin(), ids.end(), id))
                missing.push_back(id);
        });
        if (!missing.empty()) {
            ids.insert(ids.end(), missing.begin(), missing.end());
            std::sort(ids.begin(), ids.end());
        }
    }
    rows.assign(std::move(ids));
    return rows;
}

bool RowListing::listsTheSame(const BoundCondition* where, std::int64_t version) const
{
    // Nobody else wrote since the rows were listed, by the same condition:
    // they are the rows still (our own saves and deletes are in them).
    if (version < 0 || version != listedVersion_ || othersDeleted_ || failed_)
        return false;
    if (!where)
        return unfiltered_;
    return !unfiltered_ && where_ && where_->sql == where->sql && where_->params == where->params;
}

void RowListing::stepIds(const std::string& sql, const std::vector<std::string>& params,
                         std::vector<std::int64_t>& ids, std::optional<std::pair<std::int64_t, std::int64_t>> range)
{
    Run run(statements_->get(sql));
    run.bind(params);
    if (range) {
        run.bind(int(params.size()) + 1, range->first);
        run.bind(int(params.size()) + 2, range->second);
    }
    int rc;
    while ((rc = run.step()) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(*run, 0));
    if (rc != SQLITE_DONE)
        statements_->fail(rc);
}

bool RowListing::firstMatches(const BoundCondition& where, std::int64_t version, std::vector<std::int64_t>& ids,
                              Gathered& gathered)
{
    // Most searches find a few rows: the search index walked up to a bound
    // lists them all, the emptiness of a search told exactly.
    const std::string probe = std::string("SELECT ") + kRowIdCollector + "(rowid) FROM (SELECT rowid FROM " + table_ +
                              " WHERE " + where.sql + " LIMIT " + std::to_string(limits_.wholeMatches + 1) + ")";
    {
        Run run(statements_->get(probe));
        run.bind(where.params);
        Collect collecting(sink_, ids);
        const int rc = run.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            statements_->fail(rc);
    }
    if (ids.size() <= limits_.wholeMatches) {
        sortRowIds(ids);
        return false;
    }
    ids.clear();
    const std::string limit = " ORDER BY rowid LIMIT " + std::to_string(limits_.firstRows);
    if (where.inTableOrder) {
        // An equality: the index holds its matches in table order already.
        stepIds("SELECT rowid FROM " + table_ + " WHERE " + where.sql + limit, where.params, ids);
    } else {
        // A prefix: the index holds its matches by value, and their first
        // rows in table order would sort every match (a temporary b-tree by
        // SQLite's plan). Reading the table in its own order finds them
        // instead, at the cost of folding each row's value (some 8 times
        // what a step through the index costs, by folded_starts(); 70 times
        // by the SQL expression, which the range evaluates twice): worth it
        // where the matches are dense enough. A first stretch of the table
        // tells how dense.
        readBounds(version);
        std::string sql = "SELECT rowid FROM " + table_ + " NOT INDEXED WHERE (" + where.sql + ")";
        std::vector<std::string> params = where.params;
        if (!where.column.empty()) {
            sql = "SELECT rowid FROM " + table_ + " NOT INDEXED WHERE (" + kFoldedStarts + "(" + where.column +
                  ", ?) = 1 OR (" + kFoldedStarts + "(" + where.column + ", ?) < 0 AND " + where.sql + "))";
            params.insert(params.begin(), {where.prefix, where.prefix});
        }
        sql += " AND rowid >= ? AND rowid < ?" + limit;
        const std::int64_t sample = std::max<std::int64_t>(limits_.scannedRows / 16, 1);
        stepIds(sql, params, ids, std::make_pair(lowId_, lowId_ + sample));
        if (ids.size() < limits_.firstRows) {
            const double density = double(std::max<std::size_t>(ids.size(), 1)) / double(sample);
            const double rowsToScan = double(limits_.firstRows - ids.size()) / density;
            const double matches = density * double(std::max<std::int64_t>(highId_ - lowId_ + 1, 1));
            // On from the stretch read, as far as twice the rows the rest of
            // them is likely to be found in (the LIMIT stops it there).
            const std::int64_t until =
                lowId_ + std::min<std::int64_t>(sample + std::int64_t(rowsToScan * 2), limits_.scannedRows);
            if (rowsToScan * limits_.foldToStep < matches && until > lowId_ + sample) {
                stepIds(sql, params, ids, std::make_pair(lowId_ + sample, until));
                if (ids.size() > limits_.firstRows)
                    ids.resize(limits_.firstRows);
            }
        }
    }
    if (ids.size() == limits_.firstRows)
        return true;
    // Too few of them near the table's start: listed whole, by the index.
    ids.clear();
    if (where.sql != lastWhereSql_ || !lastWhere_) {
        lastWhere_ = statements_->get(whereSql_ + where.sql);
        lastWhereSql_ = where.sql;
    }
    gathered = gather(lastWhere_, where.params, nullptr, version);
    return false;
}

bool RowListing::list(const BoundCondition* where, bool restBehind)
{
    restPutOff_ = false;
    if (!where)
        if (const std::optional<bool> changed = catchUp())
            return *changed;
    std::vector<std::int64_t> ids; // the first rows, or every match when they are few
    Gathered gathered;             // or every row passing `where`
    bool gatheredAll = false;
    bool partial = false;
    std::int64_t version = -1;
    {
        const Snapshot snapshot(*this);
        version = snapshot.version();
        if (listsTheSame(where, version)) {
            saw(version);
            if (partial_ && !rest_.pending())
                startRest();
            return false;
        }
        if (!where) {
            stepIds(headSql_, {}, ids);
            partial = ids.size() == limits_.firstRows;
        } else {
            partial = firstMatches(*where, version, ids, gathered);
            gatheredAll = !partial && ids.empty() && (gathered.bits || !gathered.ids.empty());
        }
        if (partial) {
            readBounds(version);
            restLimit_ = RowIdBits::limitFor(highId_);
        }
    } // the file's read lock is let go of before the sort
    saw(version);
    RowIdList found;
    if (gatheredAll)
        found = rowsOf(std::move(gathered), nullptr);
    else
        found.assign(std::move(ids));
    bool reused = false;
    // The same condition again, or the whole table's first rows again while
    // they are listed: nothing to tell a view if the rows are the same.
    bool same = (!where) == unfiltered_ && partial == partial_ &&
                (partial ? rows_.size() >= found.size() : rows_.size() == found.size());
    for (std::size_t i = 0; same && i < found.size(); ++i)
        same = rows_[i] == found[i];
    if (same && !partial) {
        failed_ = false;
        listedVersion_ = version;
        rememberWhere(where);
        return false;
    }
    if (where) {
        // Leaving the whole table for a condition: keep its rows for the way back.
        // They are the file's rows as of their listing (plus our own
        // saves since), so they are kept with that listing's version: if
        // another program wrote since, they are listed anew on the way back.
        if (unfiltered_ && !partial_ && rows_.size() >= limits_.firstRows) {
            keptVersion_ = listedVersion_;
            rowsKept_ = keptVersion_ >= 0;
            if (rowsKept_)
                keptRows_ = std::move(rows_);
        }
    } else if (rowsKept_) {
        // Back to the whole table: the rows kept are its rows if nobody else
        // wrote since, which the first rows just listed must bear out.
        reused = partial && keptRowsHold(found, version);
        if (reused) {
            rows_ = std::move(keptRows_);
            partial = false;
        }
        forgetKeptRows();
    } else if (same) {
        // The first rows again, the rest still to list: keep what is listed.
        failed_ = false;
        listedVersion_ = version;
        if (!rest_.pending())
            startRest();
        return false;
    }
    rest_.stop(); // of the rows these replace
    if (!reused) {
        if (!where)
            check_.stop(); // of the rows these replace
        rows_ = std::move(found);
    }
    partial_ = partial;
    unfiltered_ = !where;
    failed_ = false;
    listedVersion_ = version;
    rememberWhere(where);
    if (partial_) {
        if (restBehind)
            startRest();
        else
            restPutOff_ = true;
    }
    return true;
}

void RowListing::listRestBehind()
{
    if (!restPutOff_)
        return;
    restPutOff_ = false;
    if (partial_ && !rest_.pending())
        startRest();
}

void RowListing::rememberWhere(const BoundCondition* where)
{
    if (where)
        where_ = *where;
    else
        where_.reset();
}

void RowListing::startRest()
{
    if (!limits_.behind || path_.empty())
        return;
    const std::string from = where_ ? " FROM " + table_ + " WHERE " + where_->sql : from_;
    restStamp_ = rows_.stamp();
    rest_.list(path_, from, where_ ? where_->params : std::vector<std::string>(), restLimit_, kBusyTimeoutMs,
               [this](RowCheck::Outcome&& outcome) { restListed(std::move(outcome)); });
}

bool RowListing::takeRest(RowCheck::Outcome&& outcome)
{
    if (!partial_ || (!outcome.bits && !outcome.rows) || rows_.stamp() != restStamp_)
        return false;
    // The same state of the file as the first rows: nobody else committed
    // since those were listed (our own writes list every row first).
    if (othersDeleted_ || othersVersion() != listedVersion_)
        return false;
    RowIdList rows;
    if (outcome.bits)
        rows.assign(*outcome.bits);
    else
        rows = std::move(*outcome.rows);
    if (rows.size() < rows_.size())
        return false;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows[i] != rows_[i])
            return false;
    rows_ = std::move(rows);
    partial_ = false;
    failed_ = false;
    if (listed_)
        listed_(true);
    return true;
}

void RowListing::restListed(RowCheck::Outcome&& outcome)
{
    // From the event loop: nothing may be thrown from here.
    try {
        if (!takeRest(std::move(outcome)))
            listAllHere(false);
    } catch (...) {
        failed_ = true;
    }
}

bool RowListing::othersWrote()
{
    if (!statements_)
        return false;
    const std::uint64_t turn = CheckTurn::current();
    if (turn == 0 || turn != seenInTurn_)
        saw(othersVersion());
    return seenVersion_ != listedVersion_;
}

void RowListing::saw(std::int64_t version)
{
    seenVersion_ = version;
    seenInTurn_ = CheckTurn::current();
}

bool RowListing::keptRowsHold(const RowIdList& head, std::int64_t version)
{
    if (othersDeleted_ || keptRows_.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (keptRows_[i] != head[i])
            return false;
    // Whether another program wrote meanwhile tells its data version as of
    // `head` (when it did, catchUp() took the rows before this).
    return version >= 0 && version == keptVersion_;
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
    // The rest listed behind is further along than a listing here would be.
    if (rest_.pending())
        if (std::optional<RowCheck::Outcome> outcome = rest_.wait())
            if (takeRest(std::move(*outcome)))
                return rows_;
    listAllHere(raise);
    return rows_;
}

void RowListing::listAllHere(bool raise)
{
    if (!partial_)
        return;
    rest_.stop();
    // Every row listed before keeps its place, also if another program
    // deleted it meanwhile (it then reads as empty). They are the first
    // rows, a few.
    RowIdList rows;
    std::int64_t version = -1;
    try {
        Gathered gathered;
        {
            const Snapshot snapshot(*this);
            version = snapshot.version();
            if (schemaVersion() != schemaVersion_)
                chooseIndex();
            if (where_) {
                if (where_->sql != lastWhereSql_ || !lastWhere_) {
                    lastWhere_ = statements_->get(whereSql_ + where_->sql);
                    lastWhereSql_ = where_->sql;
                }
                gathered = gather(lastWhere_, where_->params, &rows_, version);
            } else {
                gathered = gather(statements_->get(allSql_), {}, &rows_, version, true);
            }
        }
        rows = rowsOf(std::move(gathered), &rows_);
        saw(version);
    } catch (const std::exception&) {
        failed_ = true;
        if (raise)
            throw;
        return;
    }
    failed_ = false;
    othersDeleted_ = false;
    bool same = true;
    for (std::size_t i = 0; same && i < rows_.size(); ++i)
        same = rows[i] == rows_[i];
    rows_ = std::move(rows);
    partial_ = false;
    listedVersion_ = version;
    if (listed_)
        listed_(same);
}

void RowListing::inserted(std::int64_t rowId)
{
    if (highId_ < 0)
        lowId_ = rowId;
    lowId_ = std::min(lowId_, rowId);
    highId_ = std::max(highId_, rowId);
    if (rowsKept_ && keptRows_.rowOf(rowId) < 0) // listed already when another program deleted it
        keptRows_.insert(rowId);
}

void RowListing::erased(std::int64_t rowId)
{
    if (rowsKept_)
        keptRows_.eraseId(rowId);
}

std::int64_t RowListing::othersVersion()
{
    if (!dataVersion_)
        return -1;
    Run run(dataVersion_);
    return run.step() == SQLITE_ROW ? sqlite3_column_int64(*run, 0) : -1;
}

void RowListing::forgetKeptRows()
{
    if (rowsKept_)
        check_.stop(); // the check is of them
    keptRows_.clear();
    rowsKept_ = false;
    keptVersion_ = -1;
}


} // namespace platform::db
