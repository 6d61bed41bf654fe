#pragma once

// Listing many row ids quickly. Stepping a statement once per row costs more
// than SQLite's own work for that row, so lists are gathered by an aggregate
// function inside one step instead, and sorted here rather than by SQLite.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3;

namespace platform::db {

// The name of the aggregate registerRowIdCollector adds:
//   SELECT collect_rowids(rowid) FROM ... WHERE ...
// appends every row's id to the vector `*sink` points to while the statement
// runs (nothing when it points nowhere).
inline constexpr const char* kRowIdCollector = "collect_rowids";

// Adds the aggregate to one connection; `sink` must outlive the connection.
// Returns SQLite's result code.
int registerRowIdCollector(sqlite3* db, std::vector<std::int64_t>** sink);

// Sorts row ids ascending: in place, in linear time for the non-negative ids
// SQLite hands out, and at once when they are in order already.
void sortRowIds(std::vector<std::int64_t>& ids);

// The row ids of a table's visible rows, ascending, held in blocks of a few
// thousand: reading a row is a lookup, and deleting or inserting one moves the
// ids of one block rather than of the whole table.
class RowIdList {
public:
    RowIdList() = default;
    RowIdList(const RowIdList&) = default;
    RowIdList& operator=(const RowIdList&) = default;
    // A list moved from is empty.
    RowIdList(RowIdList&& other) noexcept { *this = std::move(other); }
    RowIdList& operator=(RowIdList&& other) noexcept
    {
        blocks_ = std::exchange(other.blocks_, {});
        starts_ = std::exchange(other.starts_, {});
        size_ = std::exchange(other.size_, 0);
        lastBlock_ = std::exchange(other.lastBlock_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::int64_t operator[](std::size_t row) const;
    std::int64_t back() const { return blocks_.back().back(); }

    // Takes `ids`, ascending.
    void assign(std::vector<std::int64_t> ids);
    void clear();
    std::vector<std::int64_t> toVector() const;

    void erase(std::size_t row);
    // Inserts `id` where it belongs in ascending order; returns its row.
    std::size_t insert(std::int64_t id);
    // Erases `id` if it is listed; says whether it was.
    bool eraseId(std::int64_t id);
    // The row of `id`; -1 when it is not listed.
    std::ptrdiff_t rowOf(std::int64_t id) const;

private:
    static constexpr std::size_t kBlock = 4096;
    std::size_t blockOf(std::size_t row) const;

    std::vector<std::vector<std::int64_t>> blocks_;
    std::vector<std::size_t> starts_; // the row of each block's first id
    std::size_t size_ = 0;
    mutable std::size_t lastBlock_ = 0; // rows are mostly read near each other
};

} // namespace platform::db
