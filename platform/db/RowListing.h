#pragma once

#include "platform/db/FilterSql.h"
#include "platform/db/RowCheck.h"
#include "platform/db/RowIds.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace platform::db {

class Statements;

// The row ids of a table's visible rows, in table order, and how they are
// listed again: the whole table, or the rows passing one condition.
//
// A listing comes in two steps: its first rows (enough for a cursor and a
// first screen) at once, by a bounded query, and the rest behind them, by one
// listing on a thread of its own over a read-only connection of its own
// (RowCheck.h), handed back through the event loop; when something needs
// every row before then (all()), it waits for that thread. The rest is taken
// only if it is the same state of the file as the first rows: the data
// version this connection reads has not moved since they were listed, and
// the rest begins with them. Otherwise every row is listed again here.
// A search that finds few rows (most do) is listed whole at once: the first
// step finds that out, walking the search index for a bounded number of
// matches, which also tells an empty result exactly.
//
// While a condition is in force, the whole table's rows are kept, so that
// lifting it lists none of them again. Our own saves and deletes are applied
// to them as they are made (inserted(), erased()).
//
// When another program wrote to the file meanwhile (its data version tells),
// the whole table's rows are caught up at once with the ids above the highest
// one listed (what an append adds), and checked by one listing of every row
// on a thread of its own (RowCheck.h). Nothing cheaper tells what else it
// did: once the rows above an id are gone, SQLite hands that id out again,
// below the highest one listed, a delete can even out a count of the rows,
// and a change of a row in place shows in no count at all. When the rows
// listed there differ, they replace the rows caught up (onReplace()), one
// listing's time after they were shown; when they agree, nothing more
// happens. A row found gone when it is read (gone()) has every row listed
// again at the next chance.
//
// The data version is read here only (othersVersion()), and a listing reads
// it in its own read transaction: the version is then exactly that of the
// rows listed, and the listing takes and drops the file's read lock once
// (which costs more than a search that finds a few rows).
//
// Errors are thrown as SQLite::Exception; the table reads them for the user.
class RowListing {
public:
    // The first rows listed when the whole table is opened or shown again: the
    // cursor's record and more than a first screen of a grid.
    static constexpr std::size_t kHeadRows = 64;

    // How a listing is split (tests make them small).
    struct Limits {
        // The rows listed at once: more than a screen of a grid.
        std::size_t firstRows = kHeadRows;
        // A search finding at most this many rows is listed whole at once
        // (a walk of the search index to them, a fraction of a millisecond).
        std::size_t wholeMatches = 4096;
        // A search finding more, and not in table order through its index (a
        // prefix), looks for its first rows among at most this many rows of
        // the table in table order (a sixteenth first, which tells how dense
        // the matches are, then as far as they are likely to be found if that
        // costs less than walking every match); finding fewer there, it is
        // listed whole at once.
        std::int64_t scannedRows = 4096;
        // What reading a row in table order and folding its value costs
        // against a step through a search index to a match: about 1 against
        // 0.13 us, measured at a million and ten million rows.
        double foldToStep = 8;
        // Listings behind the first rows run on a thread of their own.
        bool behind = true;
    };
    void setLimits(const Limits& limits) { limits_ = limits; }

    RowListing() = default;
    RowListing(const RowListing&) = delete;
    RowListing& operator=(const RowListing&) = delete;

    // The index to read every row id through, quoted; empty for the table
    // itself. Asked again whenever the file's schema changed, since another
    // program may drop the index or put another under its name.
    using IndexChoice = std::function<std::string()>;

    // Sets up the listing of `table` (quoted) over an open connection to the
    // file at `path` (which a check of the rows opens once more).
    void start(Statements& statements, const std::string& table, IndexChoice listingIndex, std::string path);
    // Where the rows a check listed go when they differ from the rows shown,
    // called from the event loop: the table puts them in place of rows().
    // When `changes` is given, the rows differ from rows() by those few ids
    // gone and come; `rows` is empty then, and changes->rows() makes them.
    struct Changes {
        const std::vector<std::int64_t>& gone;
        const std::vector<std::int64_t>& come;
        std::size_t count; // of the rows with them
        const std::function<RowIdList()>& rows;
    };
    using Replace = std::function<void(RowIdList&& rows, const Changes* changes)>;
    void onReplace(Replace replace) { replace_ = std::move(replace); }
    // Told when the rows listed so far were completed, possibly from inside
    // all(): `same` when the rows listed before kept their places (rows only
    // added after them), false when another program's write put rows among
    // them.
    void onListed(std::function<void(bool same)> listed) { listed_ = std::move(listed); }
    // Whether rows caught up after another program's write are being checked.
    bool checking() const { return check_.pending(); }
    // Whether the rest of a listing is being listed behind its first rows.
    bool listingBehind() const { return rest_.pending(); }
    // Forgets every row and statement (the connection closes).
    void stop();

    // Lists the rows passing `where`, or the whole table's first rows when
    // there is none. Returns false when the rows are the ones listed before.
    // With `restBehind` false the rest is not listed behind them until a view
    // asks for it (listRestBehind()): a table opened while no window shows
    // its rows costs no listing of every row at start-up.
    bool list(const BoundCondition* where, bool restBehind = true);
    // Starts listing the rest behind the first rows if that was put off.
    void listRestBehind();
    // The visible rows, all of them: lists the rest of the whole table if
    // only its first rows are listed. If that fails, throws when `raise`, and
    // otherwise returns the rows listed so far, and asks no more until a
    // listing with `raise` or list() works.
    const RowIdList& all(bool raise);

    // The rows listed so far; all of them unless partial().
    RowIdList& rows() { return rows_; }
    const RowIdList& rows() const { return rows_; }
    bool partial() const { return partial_; }

    // Our own insert and delete, for the whole table's rows kept meanwhile.
    void inserted(std::int64_t rowId);
    void erased(std::int64_t rowId);
    // Whether another program wrote to the file since the rows were listed.
    // Within one turn (CheckTurn.h) the data version is read once: by the
    // listing or by the first of these calls.
    bool othersWrote();
    // A row listed is no longer in the file: another program deleted it.
    void gone() { othersDeleted_ = true; }

private:
    // The ids a listing gathered in its read transaction, as bits when the
    // ids it can give fit them cheaply (no sort and no 64-bit list then: 8 MB
    // and its sort's 8 MB more at a million rows), otherwise as they came.
    struct Gathered {
        std::optional<RowIdBits> bits;
        std::vector<std::int64_t> ids;
    };
    // Runs `prepared` (a collector's listing) with `params` in the read
    // transaction under way; `keep`'s ids will be added to the ids it gives.
    // `version` is the data version of the read transaction under way.
    Gathered gather(sqlite3_stmt* prepared, const std::vector<std::string>& params, const RowIdList* keep,
                    std::int64_t version, bool wholeTable = false);
    // The ids gathered, and `keep`'s, as a list; after the read transaction.
    static RowIdList rowsOf(Gathered&& gathered, const RowIdList* keep);
    std::int64_t schemaVersion();
    void chooseIndex();
    // The file's data version, which changes only when another connection
    // commits to the file; -1 when it cannot be read. Read on its own, in a
    // read transaction of its own.
    std::int64_t othersVersion();
    class Snapshot;
    void saw(std::int64_t version);
    void forgetKeptRows();
    bool keptRowsHold(const RowIdList& head, std::int64_t version);
    std::optional<bool> catchUp();
    bool startCheck(const RowIdList& whole);
    // Whether the rows are the ones listed last, nobody else having written.
    bool listsTheSame(const BoundCondition* where, std::int64_t version) const;
    // The ids of `sql` with `params` (and two ids after them, when given),
    // one row each, into `ids`.
    void stepIds(const std::string& sql, const std::vector<std::string>& params, std::vector<std::int64_t>& ids,
                 std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt);
    // The first rows of `where`'s matches, or all of them (then false).
    bool firstMatches(const BoundCondition& where, std::int64_t version, std::vector<std::int64_t>& ids,
                      Gathered& gathered);
    void readBounds(std::int64_t version);
    void startRest();
    void rememberWhere(const BoundCondition* where);
    // The rest listed behind: taken when it is the same state of the file
    // as the first rows (true), otherwise left.
    bool takeRest(RowCheck::Outcome&& outcome);
    void restListed(RowCheck::Outcome&& outcome);
    // Every row listed here, the first rows listed before kept in place.
    void listAllHere(bool raise);
    void checked(RowCheck::Outcome&& outcome);
    RowIdList listWhole();

    Statements* statements_ = nullptr;
    sqlite3_stmt* dataVersion_ = nullptr; // PRAGMA data_version, kept at hand
    std::string headSql_;   // the first row ids
    std::string table_;
    IndexChoice listingIndex_;
    std::int64_t schemaVersion_ = -1; // when the listing index was chosen
    std::string from_;      // where every row id is read from: " FROM ... INDEXED BY ..."
    std::string allSql_;    // every row id, see all()
    std::string newerSql_;  // the ids above one, see catchUp()
    std::string path_;
    std::string whereSql_;  // the ids passing a condition that follows
    sqlite3_stmt* lastWhere_ = nullptr; // the last condition's listing, for its condition:
    std::string lastWhereSql_;
    std::string boundsSql_; // the lowest and highest row id
    // What it found, and in the file of which data version (-1: none): read
    // again once another program wrote, and widened by our own inserts.
    // Bounds grown stale only cost time: an id outside them has the listing
    // made again as ids (gather()).
    std::int64_t lowId_ = 0;
    std::int64_t highId_ = -1;
    std::int64_t boundsVersion_ = -1;
    RowIdSink sink_;        // where the collector puts ids

    RowIdList rows_;
    bool partial_ = false;        // only the first rows of the whole table are listed
    bool failed_ = false;         // the last try to list the rest failed
    bool unfiltered_ = false;     // rows_ lists the whole table
    RowIdList keptRows_;          // the whole table's, while a condition is in force
    bool rowsKept_ = false;
    std::int64_t keptVersion_ = -1;
    bool othersDeleted_ = false;  // see gone()
    std::int64_t listedVersion_ = -1; // the file's data version at the last listing
    std::int64_t seenVersion_ = -1;   // the one last read, listing or not,
    std::uint64_t seenInTurn_ = 0;    // in this turn (0: in none)
    Replace replace_;
    std::function<void(bool)> listed_;
    RowCheck check_;              // of the whole table's rows, shown or kept, after a catch-up
    Limits limits_;
    std::optional<BoundCondition> where_; // the condition rows_ were listed by; none for the whole table
    std::int64_t restLimit_ = 0;  // the bits the rest can be listed into: above the highest id as of the first rows
    std::uint64_t restStamp_ = 0; // of rows_ when the rest began: our own change since has it listed here
    RowCheck rest_;               // the rest of a listing behind its first rows
    bool restPutOff_ = false;     // the rest not yet listed behind, until a view asks (list())
};

} // namespace platform::db
