#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace platform::db {

// The field values of recently read records, by row id, kept as the file
// stores them (UTF-8) and turned into text when asked for.
//
// Direct-mapped: a row id has one place, the id modulo the size, so a look-up
// is one comparison, and consecutive row ids (a screen of an unfiltered grid)
// never displace one another. A place reuses its buffer, so keeping a record
// allocates nothing once the cache is warm.
class RecordCache {
public:
    explicit RecordCache(std::size_t size = 4096) : slots_(size) {}

    bool contains(std::int64_t rowId) const { return slots_[place(rowId)].rowId == rowId; }

    // One field of a kept record; nothing when the record is not kept.
    std::optional<QString> field(std::int64_t rowId, int index) const;
    // Every field of a kept record.
    std::optional<QStringList> values(std::int64_t rowId) const;

    // Keeps the record in the current row of `statement`, whose columns from
    // `first` on are its fields (`count` of them); with no statement, a record
    // of `count` NULL fields (one the file no longer holds).
    void keep(std::int64_t rowId, sqlite3_stmt* statement, int first, int count);

    void remove(std::int64_t rowId);
    void clear();

    // A stored value exactly as stored. QString::fromUtf8 would drop a
    // leading U+FEFF, and a value read that way and written back would lose it.
    static QString text(const char* bytes, int size);

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    // Each field: its length as an int (-1 for NULL), then its bytes.
    struct Slot {
        std::int64_t rowId = kNone;
        std::string fields;
    };
    std::size_t place(std::int64_t rowId) const { return std::size_t(std::uint64_t(rowId) % slots_.size()); }

    std::vector<Slot> slots_;
    bool kept_ = false; // anything kept since the last clear
};

} // namespace platform::db
