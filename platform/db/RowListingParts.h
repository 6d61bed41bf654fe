#pragma once

// What the row listing's own files share (RowListing.cpp, RowListingCheck.cpp),
// private to them.

#include "platform/db/RowListing.h"
#include "platform/db/Statements.h"

#include <sqlite3.h>

namespace platform::db {

// Points the row-id collector at `ids` or `bits` for as long as it lives.
class Collect {
public:
    Collect(RowIdSink& sink, std::vector<std::int64_t>& ids) : sink_(sink) { sink_ = {&ids, nullptr}; }
    Collect(RowIdSink& sink, RowIdBits& bits) : sink_(sink) { sink_ = {nullptr, &bits}; }
    Collect(RowIdSink& sink, std::vector<std::int64_t>& ids, RowIdBits& bits, std::size_t bitsFrom) : sink_(sink)
    {
        sink_ = {&ids, &bits, bitsFrom};
    }
    // Whether the ids went into the bits (RowIdSink).
    bool intoBits() const { return !sink_.ids; }
    ~Collect() { sink_ = {}; }
    Collect(const Collect&) = delete;
    Collect& operator=(const Collect&) = delete;

private:
    RowIdSink& sink_;
};

// Reads the file's data version and holds the read transaction that opened
// until it goes: the statements run meanwhile read that same state of the
// file, in that transaction (SQLite ends a read transaction when the last
// statement reading in it is reset). Throws when the version cannot be read:
// nothing could be listed then either.
class RowListing::Snapshot {
public:
    explicit Snapshot(RowListing& listing) : run_(listing.dataVersion_)
    {
        const int rc = run_.step();
        if (rc != SQLITE_ROW)
            listing.statements_->fail(rc);
        version_ = sqlite3_column_int64(*run_, 0);
    }
    std::int64_t version() const { return version_; }

private:
    Run run_;
    std::int64_t version_ = -1;
};

} // namespace platform::db
