// The whole table's rows after another program wrote to the file: caught up
// with the ids above the highest one listed, then checked by one listing on a
// thread of its own (RowCheck.h), and what the check found put in place.
// Listing itself is RowListing.cpp's.
#include "platform/db/RowListing.h"
#include "platform/db/RowListingParts.h"

#include "platform/db/TableFile.h"

#include <sqlite3.h>

#include <functional>

namespace platform::db {

std::optional<bool> RowListing::catchUp()
{
    // The whole table's rows, kept while a condition was in force or shown.
    const bool kept = rowsKept_;
    RowIdList* whole = kept ? &keptRows_ : (unfiltered_ && !partial_ ? &rows_ : nullptr);
    if (!whole || whole->empty() || othersDeleted_ || path_.empty() || !RowIdBits::fits(*whole))
        return std::nullopt;
    // The version and the new rows are read in one read transaction: they
    // are the file's as of that version.
    std::int64_t version = -1;
    std::vector<std::int64_t> newer;
    {
        const Snapshot snapshot(*this);
        version = snapshot.version();
        saw(version);
        const std::int64_t since = kept ? keptVersion_ : listedVersion_;
        if (version < 0 || since < 0 || version == since)
            return std::nullopt;
        if (schemaVersion() != schemaVersion_)
            chooseIndex();
        Run run(statements_->get(newerSql_));
        run.bind(1, whole->back());
        Collect collecting(sink_, newer);
        const int rc = run.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            statements_->fail(rc);
    }
    sortRowIds(newer);
    for (const std::int64_t id : newer)
        whole->insert(id);
    if (kept) {
        rows_ = std::move(keptRows_);
        rowsKept_ = false;
        keptVersion_ = -1;
    }
    partial_ = false;
    unfiltered_ = true;
    failed_ = false;
    listedVersion_ = version;
    if (!startCheck(rows_)) {
        rows_ = listWhole(); // ids no check holds (one far above the rest)
        return true;
    }
    return kept || !newer.empty();
}

bool RowListing::startCheck(const RowIdList& whole)
{
    return check_.start(path_, from_, whole, kBusyTimeoutMs,
                        [this](RowCheck::Outcome&& outcome) { checked(std::move(outcome)); });
}

void RowListing::checked(RowCheck::Outcome&& outcome)
{
    // Called from the event loop: nothing may be thrown from here. When it
    // fails, the rows are listed anew at the next chance.
    try {
        const bool shown = unfiltered_ && !partial_ && rows_.stamp() == outcome.stamp;
        const bool kept = rowsKept_ && keptRows_.stamp() == outcome.stamp;
        if (!shown && !kept) {
            // Our own saves or deletes changed them since: checked again.
            if (unfiltered_ && !partial_ && !startCheck(rows_) && replace_)
                replace_(listWhole(), nullptr);
            else if (rowsKept_ && !startCheck(keptRows_))
                forgetKeptRows();
            return;
        }
        if (outcome.few && outcome.bits) {
            // A few rows gone and come: no list of every row is made for them.
            othersDeleted_ = false;
            if (kept) {
                for (const std::int64_t id : outcome.gone)
                    keptRows_.eraseId(id);
                for (const std::int64_t id : outcome.come)
                    if (keptRows_.rowOf(id) < 0)
                        keptRows_.insert(id);
            } else if (replace_) {
                const RowIdBits& bits = *outcome.bits;
                const std::function<RowIdList()> make = [&bits] {
                    RowIdList rows;
                    rows.assign(bits);
                    return rows;
                };
                const Changes changes{outcome.gone, outcome.come, bits.count(), make};
                replace_(RowIdList(), &changes);
            }
            return;
        }
        RowIdList rows = outcome.rows ? std::move(*outcome.rows) : listWhole(); // the check could not read the file
        othersDeleted_ = false;
        if (kept)
            keptRows_ = std::move(rows);
        else if (replace_)
            replace_(std::move(rows), nullptr);
    } catch (...) {
        othersDeleted_ = true;
        listedVersion_ = -1;
        forgetKeptRows();
    }
}

RowIdList RowListing::listWhole()
{
    Gathered gathered;
    {
        const Snapshot snapshot(*this);
        if (schemaVersion() != schemaVersion_)
            chooseIndex();
        gathered = gather(statements_->get(allSql_), {}, nullptr, snapshot.version(), true);
        saw(snapshot.version());
        listedVersion_ = snapshot.version();
    }
    return rowsOf(std::move(gathered), nullptr);
}

} // namespace platform::db
