#include "platform/db/RowIds.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <new>

namespace platform::db {
namespace {

void collectStep(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* sink = *static_cast<std::vector<std::int64_t>**>(sqlite3_user_data(context));
    if (!sink)
        return;
    try {
        sink->push_back(sqlite3_value_int64(args[0]));
    } catch (const std::bad_alloc&) {
        // No exception may unwind through SQLite's frames.
        sqlite3_result_error_nomem(context);
    }
}

void collectFinal(sqlite3_context* context)
{
    sqlite3_result_null(context);
}

} // namespace

int registerRowIdCollector(sqlite3* db, std::vector<std::int64_t>** sink)
{
    // Direct only: a trigger or view in the file cannot call it.
    return sqlite3_create_function_v2(db, kRowIdCollector, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, sink, nullptr,
                                      collectStep, collectFinal, nullptr);
}

void sortRowIds(std::vector<std::int64_t>& ids)
{
    if (std::is_sorted(ids.begin(), ids.end()))
        return;
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    if (*low < 0 || ids.size() < 512) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    // Least significant byte first, over the bytes the largest id uses.
    const int bytes = (std::bit_width(std::uint64_t(*high)) + 7) / 8;
    std::vector<std::int64_t> scratch(ids.size());
    for (int pass = 0; pass < bytes; ++pass) {
        const int shift = pass * 8;
        std::array<std::size_t, 257> start{};
        for (const std::int64_t id : ids)
            ++start[((std::uint64_t(id) >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const std::int64_t id : ids)
            scratch[start[(std::uint64_t(id) >> shift) & 0xFF]++] = id;
        ids.swap(scratch);
    }
}

std::size_t RowIdList::blockOf(std::size_t row) const
{
    if (lastBlock_ < blocks_.size() && row >= starts_[lastBlock_] &&
        row - starts_[lastBlock_] < blocks_[lastBlock_].size())
        return lastBlock_;
    lastBlock_ = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), row) - starts_.begin()) - 1;
    return lastBlock_;
}

std::int64_t RowIdList::operator[](std::size_t row) const
{
    const std::size_t block = blockOf(row);
    return blocks_[block][row - starts_[block]];
}

void RowIdList::clear()
{
    blocks_.clear();
    starts_.clear();
    size_ = 0;
    lastBlock_ = 0;
}

void RowIdList::assign(std::vector<std::int64_t> ids)
{
    clear();
    size_ = ids.size();
    if (ids.empty())
        return;
    if (ids.size() <= kBlock) {
        blocks_.push_back(std::move(ids));
        starts_.push_back(0);
        return;
    }
    blocks_.reserve(ids.size() / kBlock + 1);
    for (std::size_t first = 0; first < ids.size(); first += kBlock) {
        const std::size_t last = std::min(ids.size(), first + kBlock);
        blocks_.emplace_back(ids.begin() + std::ptrdiff_t(first), ids.begin() + std::ptrdiff_t(last));
        starts_.push_back(first);
    }
}

std::vector<std::int64_t> RowIdList::toVector() const
{
    std::vector<std::int64_t> ids;
    ids.reserve(size_);
    for (const auto& block : blocks_)
        ids.insert(ids.end(), block.begin(), block.end());
    return ids;
}

void RowIdList::erase(std::size_t row)
{
    std::size_t block = blockOf(row);
    auto& ids = blocks_[block];
    ids.erase(ids.begin() + std::ptrdiff_t(row - starts_[block]));
    if (ids.empty()) {
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(block));
        starts_.erase(starts_.begin() + std::ptrdiff_t(block));
    } else {
        ++block;
    }
    for (; block < starts_.size(); ++block)
        --starts_[block];
    --size_;
    lastBlock_ = 0;
}

std::size_t RowIdList::insert(std::int64_t id)
{
    if (blocks_.empty()) {
        blocks_.push_back({id});
        starts_.push_back(0);
        size_ = 1;
        return 0;
    }
    // The last block whose first id is not above `id`, or the first block.
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), id,
                                  [](std::int64_t value, const std::vector<std::int64_t>& b) { return value < b.front(); });
    std::size_t block = after == blocks_.begin() ? 0 : std::size_t(after - blocks_.begin()) - 1;
    auto& ids = blocks_[block];
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    const std::size_t row = starts_[block] + std::size_t(at - ids.begin());
    ids.insert(at, id);
    for (std::size_t b = block + 1; b < starts_.size(); ++b)
        ++starts_[b];
    ++size_;
    if (ids.size() >= 2 * kBlock) {
        std::vector<std::int64_t> upper(ids.begin() + std::ptrdiff_t(kBlock), ids.end());
        ids.resize(kBlock);
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
        starts_.insert(starts_.begin() + std::ptrdiff_t(block) + 1, starts_[block] + kBlock);
    }
    lastBlock_ = 0;
    return row;
}

std::ptrdiff_t RowIdList::rowOf(std::int64_t id) const
{
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), id,
                                        [](std::int64_t value, const std::vector<std::int64_t>& b) { return value < b.front(); });
    if (after == blocks_.begin())
        return -1;
    const std::size_t block = std::size_t(after - blocks_.begin()) - 1;
    const auto& ids = blocks_[block];
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id)
        return -1;
    return std::ptrdiff_t(starts_[block] + std::size_t(at - ids.begin()));
}

bool RowIdList::eraseId(std::int64_t id)
{
    const std::ptrdiff_t row = rowOf(id);
    if (row < 0)
        return false;
    erase(std::size_t(row));
    return true;
}

} // namespace platform::db
