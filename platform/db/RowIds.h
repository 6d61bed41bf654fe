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
// ids of one block rather than of the whole table. Ids are kept in 32 bits
// while every one fits (the ids SQLite hands out do, up to four thousand
// million rows), which halves a large table's list; an id that does not
// widens the whole list to 64 bits.
class RowIdList {
public:
    RowIdList() = default;
    RowIdList(const RowIdList&) = default;
    RowIdList& operator=(const RowIdList&) = default;
    // A list moved from is empty.
    RowIdList(RowIdList&& other) noexcept { *this = std::move(other); }
    RowIdList& operator=(RowIdList&& other) noexcept
    {
        narrow_ = std::exchange(other.narrow_, {});
        wide_ = std::exchange(other.wide_, {});
        isWide_ = std::exchange(other.isWide_, false);
        return *this;
    }

    std::size_t size() const { return isWide_ ? wide_.size : narrow_.size; }
    bool empty() const { return size() == 0; }
    std::int64_t operator[](std::size_t row) const { return isWide_ ? wide_.at(row) : std::int64_t(narrow_.at(row)); }
    std::int64_t back() const { return isWide_ ? wide_.blocks.back().back() : std::int64_t(narrow_.blocks.back().back()); }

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
    static bool fitsNarrow(std::int64_t id) { return id >= 0 && id <= std::int64_t(0xFFFFFFFF); }

    template <typename T>
    struct Blocks {
        std::vector<std::vector<T>> blocks;
        std::vector<std::size_t> starts; // the row of each block's first id
        std::size_t size = 0;
        mutable std::size_t lastBlock = 0; // rows are mostly read near each other

        std::size_t blockOf(std::size_t row) const;
        T at(std::size_t row) const
        {
            const std::size_t block = blockOf(row);
            return blocks[block][row - starts[block]];
        }
        template <typename Source>
        void assign(const Source& ids);
        void erase(std::size_t row);
        std::size_t insert(T id);
        std::ptrdiff_t rowOf(T id) const;
    };
    void widen();

    Blocks<std::uint32_t> narrow_;
    Blocks<std::int64_t> wide_;
    bool isWide_ = false;
};

} // namespace platform::db
