#include "platform/db/RecordCache.h"

#include <QStringDecoder>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace platform::db {

bool RecordCache::decode(QString& out, const char* bytes, int size)
{
    if (size == 0) {
        out.resize(0);
        if (out.isNull())
            out = QStringLiteral("");
        return true;
    }
    // Most stored text is ASCII and the Arabic script, one to three bytes a
    // character, which this loop turns into UTF-16 in a few cycles a byte
    // (Qt's general decoder takes several times that for Persian text).
    // Anything else (four-byte characters, malformed or overlong sequences,
    // encoded surrogates) goes to Qt's decoder whole, so the result is always
    // what it would make of the value, a leading U+FEFF kept. UTF-16 never
    // takes more units than UTF-8 takes bytes.
    out.resize(size);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* to = begin;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = from + size;
    while (from < end) {
        // Runs go several characters at a time: eight ASCII bytes (digits,
        // Latin names, the spaces between words), or four or two characters
        // of two bytes each (the Arabic script's letters and digits).
        if (end - from >= 8) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k)
                    to[k] = from[k];
                to += 8;
                from += 8;
                continue;
            }
            if ((word & 0xC0E0C0E0C0E0C0E0ULL) == 0x80C080C080C080C0ULL && from[0] >= 0xC2 && from[2] >= 0xC2 &&
                from[4] >= 0xC2 && from[6] >= 0xC2) {
                for (int k = 0; k < 4; ++k)
                    to[k] = char16_t(((from[2 * k] & 0x1F) << 6) | (from[2 * k + 1] & 0x3F));
                to += 4;
                from += 8;
                continue;
            }
            if ((word & 0xC0E0C0E0ULL) == 0x80C080C0ULL && from[0] >= 0xC2 && from[2] >= 0xC2) {
                to[0] = char16_t(((from[0] & 0x1F) << 6) | (from[1] & 0x3F));
                to[1] = char16_t(((from[2] & 0x1F) << 6) | (from[3] & 0x3F));
                to += 2;
                from += 4;
                continue;
            }
        }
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
        QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        out = qt(QByteArrayView(bytes, size));
        return out.toUtf8() == QByteArrayView(bytes, size);
    }
    out.truncate(qsizetype(to - begin));
    return true;
}

QString RecordCache::text(const char* bytes, int size)
{
    QString out;
    decode(out, bytes, size);
    return out;
}

void RecordCache::keep(std::int64_t rowId, sqlite3_stmt* statement, int first, int count)
{
    Slot& slot = slots_[place(rowId)];
    slot.rowId = rowId;
    if (slot.fields.size() != count)
        slot.fields.resize(count);
    slot.stored.clear();
    for (int i = 0; i < count; ++i) {
        QString& field = slot.fields[i];
        const int column = first + i;
        // NULL reads as no pointer; any other value (text, a number, a blob)
        // as the text SQLite makes of it, possibly empty.
        const char* bytes = statement ? reinterpret_cast<const char*>(sqlite3_column_text(statement, column)) : nullptr;
        if (bytes) {
            const int size = sqlite3_column_bytes(statement, column);
            if (!decode(field, bytes, size)) {
                slot.stored.resize(std::size_t(count));
                slot.stored[std::size_t(i)] = QByteArray(bytes, size);
            }
        } else if (statement && sqlite3_column_type(statement, column) != SQLITE_NULL)
            decode(field, "", 0); // an empty blob
        else
            field = QString();
    }
    kept_ = true;
}

std::optional<std::vector<std::optional<std::string>>> RecordCache::storedBytes(std::int64_t rowId) const
{
    const Slot& slot = slots_[place(rowId)];
    if (slot.rowId != rowId)
        return std::nullopt;
    std::vector<std::optional<std::string>> bytes;
    bytes.reserve(std::size_t(slot.fields.size()));
    for (qsizetype i = 0; i < slot.fields.size(); ++i) {
        const QString& field = slot.fields[i];
        if (std::size_t(i) < slot.stored.size() && !slot.stored[std::size_t(i)].isNull())
            bytes.emplace_back(slot.stored[std::size_t(i)].toStdString());
        else if (field.isNull())
            bytes.emplace_back(std::nullopt);
        else
            bytes.emplace_back(field.toStdString());
    }
    return bytes;
}

void RecordCache::remove(std::int64_t rowId)
{
    Slot& slot = slots_[place(rowId)];
    if (slot.rowId == rowId)
        slot.rowId = kNone;
}

void RecordCache::clear()
{
    if (!kept_)
        return;
    for (Slot& slot : slots_)
        slot.rowId = kNone;
    kept_ = false;
}

} // namespace platform::db
