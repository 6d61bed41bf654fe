#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace platform::db {

// The field values of recently read records, by row id.
//
// Direct-mapped: a row id has one place, its low bits, so a look-up is one
// comparison, and consecutive row ids (a screen of an unfiltered grid) never
// displace one another. A place holds its record's text in one block, every
// field after the last, and a value handed out is a string that shares the
// block, not a new string. A new record is decoded into the block of the one
// it replaces (no allocation once the cache is warm, unless a view still
// holds a value of that record), so that keeping a record writes to a few
// neighbouring lines of memory: at a million rows the places are far apart,
// and memory fetched for a record's every field costs more than decoding it.
class RecordCache {
public:
    // `size` is rounded up to a power of two.
    explicit RecordCache(std::size_t size = 4096) : slots_(std::bit_ceil(size)), mask_(slots_.size() - 1) {}

    bool contains(std::int64_t rowId) const { return slots_[place(rowId)].rowId == rowId; }

    // One field of a kept record; nothing when the record is not kept.
    std::optional<QString> field(std::int64_t rowId, int index) const
    {
        const Slot& slot = slots_[place(rowId)];
        if (slot.rowId != rowId)
            return std::nullopt;
        return fieldOf(slot, index);
    }
    // Every field of a kept record.
    std::optional<QStringList> values(std::int64_t rowId) const;
    // Every field of a kept record as the bytes that were stored (the text
    // SQLite makes of the value; no value for NULL), to tell whether the file
    // still holds what was shown. Text that is not UTF-8, or a blob, shows as
    // something else than it is: its bytes are kept beside what it shows as.
    std::optional<std::vector<std::optional<std::string>>> storedBytes(std::int64_t rowId) const;

    // Keeps the record in the current row of `statement`, whose columns from
    // `first` on are its fields (`count` of them); with no statement, a record
    // of `count` NULL fields (one the file no longer holds).
    void keep(std::int64_t rowId, sqlite3_stmt* statement, int first, int count);

    // Has the processor fetch the places of records about to be kept, and
    // the blocks they hold, while the file is read.
    void warm(const std::int64_t* rowIds, std::size_t count) const;

    void remove(std::int64_t rowId);
    void clear();

    // A stored value exactly as stored. QString::fromUtf8 would drop a
    // leading U+FEFF, and a value read that way and written back would lose it.
    static QString text(const char* bytes, int size);
    // The same, into `out`, reusing its buffer when it can. Says whether the
    // text encodes back to exactly these bytes (not so for bytes that are not
    // UTF-8, which become replacement characters).
    static bool decode(QString& out, const char* bytes, int size);

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    // Where a field's text is in its record's block; `size` -1 for NULL.
    struct Span {
        std::int32_t begin = 0;
        std::int32_t size = -1;
    };
    static constexpr qsizetype kSpanUnits = qsizetype(sizeof(Span) / sizeof(char16_t));
    struct Slot {
        std::int64_t rowId = kNone;
        int count = 0;
        // The fields' spans, then their text, each followed by a '\0' (as
        // Qt keeps every string it makes) for the strings that share it.
        QString block;
        std::vector<QByteArray> stored; // by field, where the text is not the bytes; else empty
    };
    std::size_t place(std::int64_t rowId) const { return std::size_t(std::uint64_t(rowId) & mask_); }
    static Span spanOf(const Slot& slot, int index);
    static QString fieldOf(const Slot& slot, int index);
    // Turns UTF-8 into UTF-16 at `to`, which has room for `size` units; the
    // units written, or -1 for what the quick loop does not take.
    static qsizetype quickDecode(char16_t* to, const char* bytes, int size);

    std::vector<Slot> slots_;
    std::size_t mask_;
    bool kept_ = false; // anything kept since the last clear
    struct Field {
        const char* bytes;
        int size;
    };
    std::vector<Field> fields_; // the record being kept, as SQLite has it
};

} // namespace platform::db
