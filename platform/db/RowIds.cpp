/*
 * Collects the row ids an SQL listing yields and keeps them in compact forms. SQLite calls the
 * aggregate functions registered here once a row, and they hand the ids to the caller's sink, a
 * vector or a bit set, instead of returning them. Bit sets serve to compare two listings word by
 * word. RowIdList holds ascending ids in blocks, in 32 bits while they fit and in 64 after; a
 * block is either a run (first id and length) or, with `run` at 0, its ids spelled out. `starts`
 * gives the row each block begins at, so whatever changes a block also shifts the starts after it.
 */
#include "platform/db/RowIds.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <new>

namespace platform::db {
namespace {

// The function's user data is the address of the caller's own pointer, not the sink itself. The
// caller can so register once, point it at a vector just before stepping and set it back to null
// after; while it is null, rows are passed over.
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

// Ids go to the vector first. Once it holds `bitsFrom` of them and there are bits to take them,
// all of them move to the bits and the later rows go there directly, so a long listing does not
// grow the vector further.
void collectStepIntoSink(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* sink = static_cast<RowIdSink*>(sqlite3_user_data(context));
    try {
        const std::int64_t id = sqlite3_value_int64(args[0]);
        if (sink->ids) {
            sink->ids->push_back(id);
            if (sink->bits && sink->ids->size() >= sink->bitsFrom) {
                for (const std::int64_t listed : *sink->ids)
                    sink->bits->add(listed);
                // Swapping with an empty vector gives its memory back, which clear() would not.
                // The null pointer is what sends the next row to the bits.
                std::vector<std::int64_t>().swap(*sink->ids);
                sink->ids = nullptr;
            }
        } else if (sink->bits) {
            sink->bits->add(id);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// An aggregate must have a final step. The ids have left through the sink by then, so the
// statement's one row carries just NULL.
void collectFinal(sqlite3_context* context)
{
    sqlite3_result_null(context);
}

void markStep(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* sink = *static_cast<RowIdBits**>(sqlite3_user_data(context));
    if (!sink)
        return;
    try {
        sink->add(sqlite3_value_int64(args[0]));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// Counts the stamps given out, so the first is 1. Relaxed order is enough: a stamp has to be
// unlike the others, and orders no other memory.
std::atomic<std::uint64_t> stamps{0};

} // namespace

// SQLite keeps the address `sink` and no destructor is given, so the pointer it names must stay in
// place for as long as the connection can run the function.
int registerRowIdMarker(sqlite3* db, RowIdBits** sink)
{
    return sqlite3_create_function_v2(db, kRowIdMarker, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, sink, nullptr, markStep,
                                      collectFinal, nullptr);
}

// With 999 the highest id, the limit is 2 * 1000 + 1048576 = 1050576.
std::int64_t RowIdBits::limitFor(std::int64_t highest)
{
    // Room for a table twice as large, and for a million rows more.
    return 2 * (highest + 1) + (std::int64_t(1) << 20);
}

// Whether bits are worth their memory: one 64-bit word for each listed id, or 65536 words for
// short lists. Ten ids fit up to 4194367 (divided by 64, 65536) and no longer at 4194368. The list
// ascends, so its first id alone tells whether there is a negative one.
bool RowIdBits::fits(const RowIdList& list)
{
    return list.empty() ||
           (list[0] >= 0 && list.back() / 64 <= std::max<std::int64_t>(std::int64_t(list.size()), 1 << 16));
}

std::optional<RowIdBits> RowIdBits::of(const RowIdList& list)
{
    if (list.empty())
        return RowIdBits(limitFor(0));
    if (!fits(list))
        return std::nullopt;
    RowIdBits bits(limitFor(list.back()));
    bits.words_.reserve(std::size_t(list.back()) / 64 + 1);
    list.forEach([&bits](std::int64_t id) { bits.add(id); });
    return bits;
}

// Equal means the same ids, not the same length: one side may have grown words that hold no id, so
// what is left beyond the common words has to be zero.
bool RowIdBits::operator==(const RowIdBits& other) const
{
    const std::size_t common = std::min(words_.size(), other.words_.size());
    if (!std::equal(words_.begin(), words_.begin() + std::ptrdiff_t(common), other.words_.begin()))
        return false;
    const auto zero = [](std::uint64_t w) { return w == 0; };
    return std::all_of(words_.begin() + std::ptrdiff_t(common), words_.end(), zero) &&
           std::all_of(other.words_.begin() + std::ptrdiff_t(common), other.words_.end(), zero);
}

std::size_t RowIdBits::count() const
{
    std::size_t count = 0;
    for (const std::uint64_t w : words_)
        count += std::size_t(std::popcount(w));
    return count;
}

// The highest id held, or -1 for none. With only bit 3 set in word 1, 60 zeros lead, and 64 + 63 -
// 60 gives 67.
std::int64_t RowIdBits::highest() const
{
    for (std::size_t i = words_.size(); i-- > 0;)
        if (words_[i] != 0)
            return std::int64_t(i * 64 + 63 - std::size_t(std::countl_zero(words_[i])));
    return -1;
}

// Appends to both vectors, in ascending order, without clearing them first; what they already hold
// counts towards `most`. Exactly `most` differences still return true. On false the vectors hold
// only part of the differences, and the caller has to discard them.
bool RowIdBits::difference(const RowIdBits& other, std::vector<std::int64_t>& onlyHere,
                           std::vector<std::int64_t>& onlyThere, std::size_t most) const
{
    const std::size_t words = std::max(words_.size(), other.words_.size());
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint64_t here = i < words_.size() ? words_[i] : 0;
        const std::uint64_t there = i < other.words_.size() ? other.words_[i] : 0;
        if (here == there)
            continue;
        // `w & (w - 1)` drops the lowest set bit, so each turn yields one id: bits 2 and 4 of word
        // 1 give 66, then 68.
        for (std::uint64_t w = here & ~there; w != 0; w &= w - 1)
            onlyHere.push_back(std::int64_t(i * 64 + std::size_t(std::countr_zero(w))));
        for (std::uint64_t w = there & ~here; w != 0; w &= w - 1)
            onlyThere.push_back(std::int64_t(i * 64 + std::size_t(std::countr_zero(w))));
        if (onlyHere.size() + onlyThere.size() > most)
            return false;
    }
    return true;
}

std::uint64_t RowIdList::nextStamp()
{
    return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

int registerRowIdCollector(sqlite3* db, std::vector<std::int64_t>** sink)
{
    // Direct only: a trigger or view in the file cannot call it.
    return sqlite3_create_function_v2(db, kRowIdCollector, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, sink, nullptr,
                                      collectStep, collectFinal, nullptr);
}

// Here SQLite holds the address of the sink itself, which the step function changes as it goes.
// The SQL name is the same as in the overload above, so on one connection the later registration
// replaces the earlier.
int registerRowIdCollector(sqlite3* db, RowIdSink* sink)
{
    return sqlite3_create_function_v2(db, kRowIdCollector, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, sink, nullptr,
                                      collectStepIntoSink, collectFinal, nullptr);
}

void sortRowIds(std::vector<std::int64_t>& ids)
{
    if (std::is_sorted(ids.begin(), ids.end()))
        return;
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    // The byte passes below compare ids as unsigned, where a negative one would sort above all
    // others.
    if (*low < 0 || ids.size() < 512) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    // Least significant byte first, over the bytes the largest id uses.
    const int bytes = (std::bit_width(std::uint64_t(*high)) + 7) / 8;
    // A largest id of 70000 takes 17 bits, so three passes.
    std::vector<std::int64_t> scratch(ids.size());
    for (int pass = 0; pass < bytes; ++pass) {
        const int shift = pass * 8;
        // Counts are kept one place up, so that after summing, start[b] is how many ids have a
        // smaller byte, which is where those with byte b begin. Bytes 2, 0, 2 put byte 0 at place
        // 0 and byte 2 at place 1.
        std::array<std::size_t, 257> start{};
        for (const std::int64_t id : ids)
            ++start[((std::uint64_t(id) >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        // Ids with the same byte keep their order, which preserves what the earlier passes sorted.
        for (const std::int64_t id : ids)
            scratch[start[(std::uint64_t(id) >> shift) & 0xFF]++] = id;
        ids.swap(scratch);
    }
}

template <typename T>
void RowIdList::Block<T>::spell()
{
    if (!run)
        return;
    ids.resize(run);
    for (std::uint32_t i = 0; i < run; ++i)
        ids[i] = T(first + T(i));
    // Zero marks the block as spelled out, so it is set once the ids are in place.
    run = 0;
}

// The block that holds `row`, which must be below `size`. The last answer is tried first, since
// neighbouring rows mostly share a block. Otherwise, with starts 0, 4 and 10, row 7 finds 10 as
// the first start above it and takes the block before, the second.
template <typename T>
std::size_t RowIdList::Blocks<T>::blockOf(std::size_t row) const
{
    if (lastBlock < blocks.size() && row >= starts[lastBlock] && row - starts[lastBlock] < blocks[lastBlock].size())
        return lastBlock;
    lastBlock = std::size_t(std::upper_bound(starts.begin(), starts.end(), row) - starts.begin()) - 1;
    return lastBlock;
}

template <typename T>
std::size_t RowIdList::Blocks<T>::spelled() const
{
    return std::size_t(std::count_if(blocks.begin(), blocks.end(), [](const Block<T>& b) { return b.run == 0; }));
}

// Ids 5, 6, 7 become a run of 3 from 5, as 7 - 5 is 2; ids 5, 7, 8 are spelled out, as 8 - 5 is
// not.
template <typename T>
void RowIdList::Blocks<T>::add(const T* ids, std::size_t count)
{
    if (count == 0)
        return;
    starts.push_back(size);
    size += count;
    Block<T> block;
    // Ascending and each once: consecutive when the last is as far from the
    // first as the count says.
    if (std::uint64_t(std::int64_t(ids[count - 1]) - std::int64_t(ids[0])) == count - 1) {
        block.first = ids[0];
        block.run = std::uint32_t(count);
    } else {
        block.ids.assign(ids, ids + count);
    }
    blocks.push_back(std::move(block));
}

// Replaces everything with the ids `forEach` passes on, which must ascend without repeats. `count`
// only sizes the reservations.
template <typename T>
template <typename ForEach>
void RowIdList::Blocks<T>::fill(std::size_t count, ForEach&& forEach)
{
    *this = {};
    blocks.reserve(count / kBlock + 1);
    std::vector<T> chunk;
    chunk.reserve(std::min(kBlock, count));
    forEach([&](std::int64_t id) {
        chunk.push_back(T(id));
        if (chunk.size() == kBlock) {
            add(chunk.data(), chunk.size());
            chunk.clear();
        }
    });
    // The last, shorter chunk; add() ignores an empty one.
    add(chunk.data(), chunk.size());
}

template <typename T>
template <typename Source>
void RowIdList::Blocks<T>::assign(const Source& ids)
{
    fill(ids.size(), [&](auto&& take) {
        for (const auto id : ids)
            take(std::int64_t(id));
    });
}

template <typename T>
void RowIdList::Blocks<T>::assign(const RowIdBits& bits)
{
    fill(bits.count(), [&](auto&& take) { bits.forEach(take); });
}

template <typename T>
void RowIdList::Blocks<T>::erase(std::size_t row)
{
    std::size_t block = blockOf(row);
    Block<T>& b = blocks[block];
    const std::size_t at = row - starts[block];
    // A run keeps its form when it loses an end, and splits in two runs when
    // both are long; otherwise its ids are spelled out.
    constexpr std::size_t kShortest = 64;
    if (b.run && at == 0) {
        ++b.first;
        --b.run;
    } else if (b.run && at + 1 == b.run) {
        --b.run;
    } else if (b.run && at >= kShortest && b.run - at - 1 >= kShortest) {
        // A run of 200 from 100 that loses its row 100 becomes 100 to 199 and a run of 99 from
        // 201. The new start counts the erased row still, and the loop below takes that one off.
        Block<T> upper;
        upper.first = T(b.first + T(at + 1));
        upper.run = std::uint32_t(b.run - at - 1);
        b.run = std::uint32_t(at);
        blocks.insert(blocks.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
        starts.insert(starts.begin() + std::ptrdiff_t(block) + 1, starts[block] + at + 1);
    } else {
        b.spell();
        b.ids.erase(b.ids.begin() + std::ptrdiff_t(at));
    }
    // Indexed anew, because the insertion above may have moved the blocks and left `b` dangling.
    // When the block goes, the next one takes its index, so the starts to lower begin there and
    // not one further.
    if (blocks[block].size() == 0) {
        blocks.erase(blocks.begin() + std::ptrdiff_t(block));
        starts.erase(starts.begin() + std::ptrdiff_t(block));
    } else {
        ++block;
    }
    for (; block < starts.size(); ++block)
        --starts[block];
    --size;
    // Blocks may have shifted, so the remembered index could name another one.
    lastBlock = 0;
}

// Puts `id` in its ascending place and returns its row. The id must not be listed yet; nothing
// here checks. Runs that come to touch stay apart: 4 added to 1..3 and 5..7 gives 1..4 and 5..7.
template <typename T>
std::size_t RowIdList::Blocks<T>::insert(T id)
{
    if (blocks.empty()) {
        Block<T> b;
        b.first = id;
        b.run = 1;
        blocks.push_back(std::move(b));
        starts.push_back(0);
        size = 1;
        return 0;
    }
    // The last block whose first id is not above `id`, or the first block.
    auto after = std::upper_bound(blocks.begin(), blocks.end(), id,
                                  [](T value, const Block<T>& b) { return value < b.front(); });
    std::size_t block = after == blocks.begin() ? 0 : std::size_t(after - blocks.begin()) - 1;
    Block<T>& b = blocks[block];
    std::size_t row;
    // Compared in 64 bits, so that the highest 32-bit id plus one does not wrap to 0.
    if (b.run && std::int64_t(id) == std::int64_t(b.back()) + 1) {
        row = starts[block] + b.run; // one more at its end, as saves add them
        // Reached only for an id below the first block, as any other block chosen begins at or
        // below `id`.
        ++b.run;
    } else if (b.run && std::int64_t(id) + 1 == std::int64_t(b.first)) {
        row = starts[block];
        b.first = id;
        ++b.run;
    } else {
        b.spell();
        const auto at = std::lower_bound(b.ids.begin(), b.ids.end(), id);
        row = starts[block] + std::size_t(at - b.ids.begin());
        b.ids.insert(at, id);
    }
    for (std::size_t next = block + 1; next < starts.size(); ++next)
        ++starts[next];
    ++size;
    // `b` is used up to the insertion only, which may move the blocks. The starts after it were
    // raised already, so the new one is final as written.
    if (b.size() >= 2 * kBlock) {
        Block<T> upper;
        if (b.run) {
            upper.first = T(b.first + T(kBlock));
            upper.run = std::uint32_t(b.run - kBlock);
            b.run = std::uint32_t(kBlock);
        } else {
            upper.ids.assign(b.ids.begin() + std::ptrdiff_t(kBlock), b.ids.end());
            b.ids.resize(kBlock);
        }
        blocks.insert(blocks.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
        starts.insert(starts.begin() + std::ptrdiff_t(block) + 1, starts[block] + kBlock);
    }
    lastBlock = 0;
    return row;
}

template <typename T>
std::ptrdiff_t RowIdList::Blocks<T>::rowOf(T id) const
{
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), id,
                                        [](T value, const Block<T>& b) { return value < b.front(); });
    if (after == blocks.begin())
        return -1;
    const std::size_t block = std::size_t(after - blocks.begin()) - 1;
    const Block<T>& b = blocks[block];
    if (b.run) {
        // The block chosen begins at or below `id`, so the offset is not negative; one past the
        // run's end means an id in the gap before the next block.
        const std::uint64_t offset = std::uint64_t(std::int64_t(id) - std::int64_t(b.first));
        return offset < b.run ? std::ptrdiff_t(starts[block] + offset) : -1;
    }
    const auto at = std::lower_bound(b.ids.begin(), b.ids.end(), id);
    if (at == b.ids.end() || *at != id)
        return -1;
    return std::ptrdiff_t(starts[block] + std::size_t(at - b.ids.begin()));
}

// Both widths are used from the header (at() looks a row up inline).
template struct RowIdList::Block<std::uint32_t>;
template struct RowIdList::Block<std::int64_t>;
template struct RowIdList::Blocks<std::uint32_t>;
template struct RowIdList::Blocks<std::int64_t>;

// Takes a new stamp, as erase() and insert() do, so that a result worked out for the list can be
// told from one for its later state.
void RowIdList::clear()
{
    stamp_ = nextStamp();
    narrow_ = {};
    wide_ = {};
    isWide_ = false;
}

// The ids must ascend, each once; a listing in another order goes through sortRowIds() first.
void RowIdList::assign(std::vector<std::int64_t> ids)
{
    clear();
    // Ascending: the first and the last say whether all of them fit.
    isWide_ = !ids.empty() && (!fitsNarrow(ids.front()) || !fitsNarrow(ids.back()));
    if (isWide_)
        wide_.assign(ids);
    else
        narrow_.assign(ids);
}

void RowIdList::assign(const RowIdBits& bits)
{
    clear();
    // Bits hold no negative id, so the highest decides alone; the -1 of an empty set counts as 0
    // and stays narrow.
    isWide_ = !fitsNarrow(std::max<std::int64_t>(bits.highest(), 0));
    if (isWide_)
        wide_.assign(bits);
    else
        narrow_.assign(bits);
}

// Copies the ids out before the narrow blocks are dropped. The ids stay the same, so no stamp is
// taken here. The list remains wide until clear() or assign(), even if the wide id is erased.
void RowIdList::widen()
{
    std::vector<std::int64_t> ids = toVector();
    narrow_ = {};
    wide_.assign(ids);
    isWide_ = true;
}

std::vector<std::int64_t> RowIdList::toVector() const
{
    std::vector<std::int64_t> ids;
    ids.reserve(size());
    forEach([&ids](std::int64_t id) { ids.push_back(id); });
    return ids;
}

void RowIdList::erase(std::size_t row)
{
    stamp_ = nextStamp();
    if (isWide_)
        wide_.erase(row);
    else
        narrow_.erase(row);
}

std::size_t RowIdList::insert(std::int64_t id)
{
    stamp_ = nextStamp();
    if (!isWide_ && !fitsNarrow(id))
        widen();
    return isWide_ ? wide_.insert(id) : narrow_.insert(std::uint32_t(id));
}

std::ptrdiff_t RowIdList::rowOf(std::int64_t id) const
{
    if (isWide_)
        return wide_.rowOf(id);
    // Tested before the cast, which would turn 4294967297 into 1 and find the wrong row.
    return fitsNarrow(id) ? narrow_.rowOf(std::uint32_t(id)) : -1;
}

// An id that is not listed leaves the list and its stamp as they were.
bool RowIdList::eraseId(std::int64_t id)
{
    const std::ptrdiff_t row = rowOf(id);
    if (row < 0)
        return false;
    erase(std::size_t(row));
    return true;
}

} // namespace platform::db
