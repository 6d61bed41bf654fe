#include "platform/db/RecordCache.h"

#include <QStringDecoder>

#include <sqlite3.h>

namespace platform::db {

QString RecordCache::text(const char* bytes, int size)
{
    if (size >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF) {
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decode(QByteArrayView(bytes, size));
    }
    return QString::fromUtf8(bytes, size);
}

std::optional<QString> RecordCache::field(std::int64_t rowId, int index) const
{
    const Slot& slot = slots_[place(rowId)];
    if (slot.rowId != rowId)
        return std::nullopt;
    const char* at = slot.fields.data();
    const char* end = at + slot.fields.size();
    for (int i = 0; at + sizeof(int) <= end; ++i) {
        int size;
        std::memcpy(&size, at, sizeof size);
        at += sizeof size;
        if (i == index)
            return size < 0 ? QString() : text(at, size);
        at += size < 0 ? 0 : size;
    }
    return QString();
}

std::optional<QStringList> RecordCache::values(std::int64_t rowId) const
{
    const Slot& slot = slots_[place(rowId)];
    if (slot.rowId != rowId)
        return std::nullopt;
    QStringList values;
    const char* at = slot.fields.data();
    const char* end = at + slot.fields.size();
    while (at + sizeof(int) <= end) {
        int size;
        std::memcpy(&size, at, sizeof size);
        at += sizeof size;
        values.append(size < 0 ? QString() : text(at, size));
        at += size < 0 ? 0 : size;
    }
    return values;
}

void RecordCache::keep(std::int64_t rowId, sqlite3_stmt* statement, int first, int count)
{
    Slot& slot = slots_[place(rowId)];
    slot.rowId = rowId;
    slot.fields.clear();
    for (int column = first; column < first + count; ++column) {
        int size = -1;
        const char* bytes = nullptr;
        // NULL reads as no pointer; any other value (text, a number, a blob)
        // as the text SQLite makes of it, possibly empty.
        if (statement && (bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column))))
            size = sqlite3_column_bytes(statement, column);
        else if (statement && sqlite3_column_type(statement, column) != SQLITE_NULL)
            size = 0; // an empty blob
        slot.fields.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (size > 0)
            slot.fields.append(bytes, std::size_t(size));
    }
    kept_ = true;
}

void RecordCache::remove(std::int64_t rowId)
{
    Slot& slot = slots_[place(rowId)];
    if (slot.rowId == rowId) {
        slot.rowId = kNone;
        slot.fields.clear();
    }
}

void RecordCache::clear()
{
    if (!kept_)
        return;
    for (Slot& slot : slots_) {
        slot.rowId = kNone;
        slot.fields.clear();
    }
    kept_ = false;
}

} // namespace platform::db
