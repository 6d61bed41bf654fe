#include "platform/db/RecordCache.h"

#include <QStringDecoder>

#include <sqlite3.h>

namespace platform::db {

QString RecordCache::text(const char* bytes, int size)
{
    // Most stored text is ASCII and the Arabic script, one to three bytes a
    // character, which this loop turns into UTF-16 in a few cycles a byte
    // (Qt's general decoder takes several times that for Persian text).
    // Anything else (four-byte characters, malformed or overlong sequences,
    // encoded surrogates) goes to Qt's decoder whole, so the result is always
    // what it would make of the value, a leading U+FEFF kept.
    QString out(size, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = from + size;
    while (from < end) {
        const unsigned char b = *from;
        if (b < 0x80) {
            *to++ = b;
            from += 1;
        } else if ((b & 0xE0) == 0xC0 && end - from >= 2 && (from[1] & 0xC0) == 0x80 && b >= 0xC2) {
            *to++ = char16_t(((b & 0x1F) << 6) | (from[1] & 0x3F));
            from += 2;
        } else if ((b & 0xF0) == 0xE0 && end - from >= 3 && (from[1] & 0xC0) == 0x80 && (from[2] & 0xC0) == 0x80) {
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((from[1] & 0x3F) << 6) | (from[2] & 0x3F));
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                break;
            *to++ = c;
            from += 3;
        } else {
            break;
        }
    }
    if (from < end) {
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decode(QByteArrayView(bytes, size));
    }
    out.truncate(qsizetype(to - reinterpret_cast<char16_t*>(out.data())));
    return out;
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
