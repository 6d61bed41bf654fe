#pragma once

// Listing many row ids quickly. Stepping a statement once per row costs more
// than SQLite's own work for that row, so lists are gathered by an aggregate
// function inside one step instead, and sorted here rather than by SQLite.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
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

class RowIdBits;

// Where the aggregate of the overload below puts the ids: appended to the
// vector `ids` points to, or into the set `bits` points to (RowIdBits::add)
// when only that is given (nothing when neither is). Given both, the ids go
// to the vector until it holds `bitsFrom` of them, then all of them into the
// set, and `ids` is set to nothing: a listing that finds few ids costs no
// walk of a bit for every id of the table.
struct RowIdSink {
    std::vector<std::int64_t>* ids = nullptr;
    RowIdBits* bits = nullptr;
    std::size_t bitsFrom = 0;
};
int registerRowIdCollector(sqlite3* db, RowIdSink* sink);

// Sorts row ids ascending: in place, in linear time for the non-negative ids
// SQLite hands out, and at once when they are in order already.
void sortRowIds(std::vector<std::int64_t>& ids);

// The name of the aggregate registerRowIdMarker adds:
//   SELECT mark_rowids(rowid) FROM ...
// adds every row's id to the set `*sink` points to (RowIdBits::add).
inline constexpr const char* kRowIdMarker = "mark_rowids";
int registerRowIdMarker(sqlite3* db, RowIdBits** sink);

class RowIdList;

// A set of row ids from 0 up to a limit, one bit each: a million rows in an
// eighth of a megabyte, the ids in order for nothing, and two sets compared
// a word at a time. What a check of a list of rows needs (RowCheck.h).
class RowIdBits {
public:
    // Ids from 0 below `limit` can be held.
    explicit RowIdBits(std::int64_t limit = 0) : limit_(limit) {}
    // The ids of `list`, or nothing when one is negative or the ids are so
    // sparse that the bits would take more than 8 bytes a row and 512 kB.
    static std::optional<RowIdBits> of(const RowIdList& list);
    static bool fits(const RowIdList& list);
    // How far a set that `list` was made from can grow as rows are added.
    static std::int64_t limitFor(std::int64_t highest);

    // Adds `id`; an id outside the limit is not held, and overflowed() says so.
    void add(std::int64_t id)
    {
        if (id < 0 || id >= limit_) {
            overflowed_ = true;
            return;
        }
        const std::size_t word = std::size_t(id) / 64;
        if (word >= words_.size())
            words_.resize(std::min(std::max(word + 1, words_.size() * 2), std::size_t(limit_ / 64) + 1));
        words_[word] |= std::uint64_t(1) << (std::size_t(id) % 64);
    }
    bool overflowed() const { return overflowed_; }
    std::int64_t limit() const { return limit_; }

    // The same ids (whatever room either took).
    bool operator==(const RowIdBits& other) const;
    // How many ids are held, and the highest (-1 when none).
    std::size_t count() const;
    std::int64_t highest() const;
    // Calls `f` with every id, ascending.
    template <typename F>
    void forEach(F&& f) const
    {
        for (std::size_t i = 0; i < words_.size(); ++i)
            for (std::uint64_t w = words_[i]; w != 0; w &= w - 1)
                f(std::int64_t(i * 64 + std::size_t(std::countr_zero(w))));
    }
    // The ids held here and not in `other` (`onlyHere`) and the other way
    // round, ascending; false, and both left incomplete, when there are more
    // than `most` in all.
    bool difference(const RowIdBits& other, std::vector<std::int64_t>& onlyHere, std::vector<std::int64_t>& onlyThere,
                     std::size_t most) const;

private:
    std::vector<std::uint64_t> words_;
    std::int64_t limit_ = 0;
    bool overflowed_ = false;
};

// The row ids of a table's visible rows, ascending, held in blocks of a few
// thousand: reading a row is a lookup, and deleting or inserting one moves the
// ids of one block rather than of the whole table. Ids are kept in 32 bits
// while every one fits (the ids SQLite hands out do, up to four thousand
// million rows), which halves a large table's list; an id that does not
// widens the whole list to 64 bits. A block of consecutive ids (what SQLite
// hands out where nothing was deleted) is held as its first id and its count
// alone, and keeps that form while ids come and go at its ends.
//
// Every change gives a list a new stamp, unique in the program; a list moved
// takes its stamp along. A check of the rows made on another thread (RowCheck.h)
// says which list it checked by its stamp.
class RowIdList {
public:
    RowIdList() = default;
    RowIdList(const RowIdList& other) : narrow_(other.narrow_), wide_(other.wide_), isWide_(other.isWide_) {}
    RowIdList& operator=(const RowIdList& other)
    {
        narrow_ = other.narrow_;
        wide_ = other.wide_;
        isWide_ = other.isWide_;
        stamp_ = nextStamp();
        return *this;
    }
    // A list moved from is empty.
    RowIdList(RowIdList&& other) noexcept { *this = std::move(other); }
    RowIdList& operator=(RowIdList&& other) noexcept
    {
        narrow_ = std::exchange(other.narrow_, {});
        wide_ = std::exchange(other.wide_, {});
        isWide_ = std::exchange(other.isWide_, false);
        stamp_ = std::exchange(other.stamp_, nextStamp());
        return *this;
    }

    std::uint64_t stamp() const { return stamp_; }

    // Calls `f` with every id, ascending.
    template <typename F>
    void forEach(F&& f) const
    {
        if (isWide_)
            wide_.forEach(f);
        else
            narrow_.forEach(f);
    }

    std::size_t size() const { return isWide_ ? wide_.size : narrow_.size; }
    bool empty() const { return size() == 0; }
    std::int64_t operator[](std::size_t row) const { return isWide_ ? wide_.at(row) : std::int64_t(narrow_.at(row)); }
    std::int64_t back() const { return isWide_ ? wide_.blocks.back().back() : std::int64_t(narrow_.blocks.back().back()); }
    // How many blocks hold their ids one by one (the rest are runs).
    std::size_t spelledBlocks() const { return isWide_ ? wide_.spelled() : narrow_.spelled(); }

    // Takes `ids`, ascending.
    void assign(std::vector<std::int64_t> ids);
    // Takes the ids of `bits`, straight into 32 bits while they fit (no list
    // of 64-bit ids made on the way: 8 MB at a million rows).
    void assign(const RowIdBits& bits);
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
    static std::uint64_t nextStamp();

    static constexpr std::size_t kBlock = 4096;
    static bool fitsNarrow(std::int64_t id) { return id >= 0 && id <= std::int64_t(0xFFFFFFFF); }

    // Ids one by one, or `run` consecutive ids from `first` (then `ids` is empty).
    template <typename T>
    struct Block {
        std::vector<T> ids;
        T first = 0;
        std::uint32_t run = 0;

        std::size_t size() const { return run ? run : ids.size(); }
        T front() const { return run ? first : ids.front(); }
        T back() const { return run ? T(first + T(run - 1)) : ids.back(); }
        T operator[](std::size_t i) const { return run ? T(first + T(i)) : ids[i]; }
        // Holds the ids of a run one by one.
        void spell();
    };

    template <typename T>
    struct Blocks {
        std::vector<Block<T>> blocks;
        std::vector<std::size_t> starts; // the row of each block's first id
        std::size_t size = 0;
        mutable std::size_t lastBlock = 0; // rows are mostly read near each other

        std::size_t blockOf(std::size_t row) const;
        T at(std::size_t row) const
        {
            const std::size_t block = blockOf(row);
            return blocks[block][row - starts[block]];
        }
        template <typename F>
        void forEach(F&& f) const
        {
            for (const Block<T>& block : blocks) {
                if (block.run) {
                    for (std::uint32_t i = 0; i < block.run; ++i)
                        f(std::int64_t(block.first) + std::int64_t(i));
                } else {
                    for (const T id : block.ids)
                        f(std::int64_t(id));
                }
            }
        }
        std::size_t spelled() const;
        // Ends the block of ids from `ids` (consecutive ones as a run).
        void add(const T* ids, std::size_t count);
        template <typename Source>
        void assign(const Source& ids);
        void assign(const RowIdBits& bits);
        // Made anew of the `count` ids `forEach` hands to the function it is
        // given, ascending, in blocks.
        template <typename ForEach>
        void fill(std::size_t count, ForEach&& forEach);
        void erase(std::size_t row);
        std::size_t insert(T id);
        std::ptrdiff_t rowOf(T id) const;
    };
    void widen();

    Blocks<std::uint32_t> narrow_;
    Blocks<std::int64_t> wide_;
    bool isWide_ = false;
    std::uint64_t stamp_ = nextStamp();
};

} // namespace platform::db
