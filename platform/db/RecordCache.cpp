#include "platform/db/RecordCache.h"

#include <QStringDecoder>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace platform::db {

qsizetype RecordCache::quickDecode(char16_t* to, const char* bytes, int size)
{
    // Most stored text is ASCII and the Arabic script, one to three bytes a
    // character, which this loop turns into UTF-16 in a few cycles a byte
    // (Qt's general decoder takes several times that for Persian text).
    // Anything else (four-byte characters, malformed or overlong sequences,
    // encoded surrogates) is left to Qt's decoder whole, so the result is
    // always what it would make of the value, a leading U+FEFF kept. UTF-16
    // never takes more units than UTF-8 takes bytes.
    char16_t* const begin = to;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = from + size;
    while (from < end) {
        // Runs go several characters at a time: eight ASCII bytes (digits,
        // Latin names), or four characters of two bytes each (the Arabic
        // script's letters and digits).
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
    return from < end ? -1 : qsizetype(to - begin);
}

bool RecordCache::decode(QString& out, const char* bytes, int size)
{
    if (size == 0) {
        out.resize(0);
        if (out.isNull())
            out = QStringLiteral("");
        return true;
    }
    out.resize(size);
    const qsizetype units = quickDecode(reinterpret_cast<char16_t*>(out.data()), bytes, size);
    if (units < 0) {
        QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        out = qt(QByteArrayView(bytes, size));
        return out.toUtf8() == QByteArrayView(bytes, size);
    }
    out.truncate(units);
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
    slot.count = count;
    slot.stored.clear();
    // NULL reads as no pointer; any other value (text, a number, a blob) as
    // the text SQLite makes of it, possibly empty.
    fields_.resize(std::size_t(count));
    qsizetype room = count * kSpanUnits;
    for (int i = 0; i < count; ++i) {
        const int column = first + i;
        Field& field = fields_[std::size_t(i)];
        field.bytes = statement ? reinterpret_cast<const char*>(sqlite3_column_text(statement, column)) : nullptr;
        field.size = field.bytes ? sqlite3_column_bytes(statement, column) : 0;
        if (!field.bytes && statement && sqlite3_column_type(statement, column) != SQLITE_NULL)
            field.bytes = ""; // an empty blob
        if (field.bytes)
            room += field.size + 1;
    }
    // A block a view still shares stays with the view (written to, it would
    // be copied first).
    if (!slot.block.isDetached() || slot.block.size() < room)
        slot.block = QString((room + 31) & ~qsizetype(31), Qt::Uninitialized);
    auto* base = reinterpret_cast<char16_t*>(slot.block.data());
    qsizetype at = count * kSpanUnits;
    for (int i = 0; i < count; ++i) {
        const Field& field = fields_[std::size_t(i)];
        Span span;
        if (field.bytes) {
            qsizetype units = quickDecode(base + at, field.bytes, field.size);
            if (units < 0) {
                QString slow;
                if (!decode(slow, field.bytes, field.size)) {
                    slot.stored.resize(std::size_t(count));
                    slot.stored[std::size_t(i)] = QByteArray(field.bytes, field.size);
                }
                units = slow.size();
                if (units > field.size) { // never for Qt's decoder today; room for it if it does
                    slot.block.resize(slot.block.size() + units - field.size);
                    base = reinterpret_cast<char16_t*>(slot.block.data());
                }
                std::memcpy(base + at, slow.constData(), std::size_t(units) * sizeof(char16_t));
            }
            span = {std::int32_t(at), std::int32_t(units)};
            base[at + units] = u'\0';
            at += units + 1;
        }
        std::memcpy(base + qsizetype(i) * kSpanUnits, &span, sizeof span);
    }
    kept_ = true;
}

RecordCache::Span RecordCache::spanOf(const Slot& slot, int index)
{
    Span span;
    std::memcpy(&span, slot.block.constData() + qsizetype(index) * kSpanUnits, sizeof span);
    return span;
}

QString RecordCache::fieldOf(const Slot& slot, int index)
{
    if (index < 0 || index >= slot.count)
        return QString();
    const Span span = spanOf(slot, index);
    if (span.size < 0)
        return QString();
    // A string over the field's part of the block, sharing the block: it
    // stays as it is however the cache goes on, since the cache writes only
    // into a block that nothing else holds, and the string's own changes
    // copy it first while the block is shared.
    QString::DataPointer& block = const_cast<QString&>(slot.block).data_ptr();
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), block.data() + span.begin, span.size));
}

std::optional<QStringList> RecordCache::values(std::int64_t rowId) const
{
    const Slot& slot = slots_[place(rowId)];
    if (slot.rowId != rowId)
        return std::nullopt;
    QStringList fields;
    fields.reserve(slot.count);
    for (int i = 0; i < slot.count; ++i)
        fields.append(fieldOf(slot, i));
    return fields;
}

std::optional<std::vector<std::optional<std::string>>> RecordCache::storedBytes(std::int64_t rowId) const
{
    const Slot& slot = slots_[place(rowId)];
    if (slot.rowId != rowId)
        return std::nullopt;
    std::vector<std::optional<std::string>> bytes;
    bytes.reserve(std::size_t(slot.count));
    for (int i = 0; i < slot.count; ++i) {
        const QString field = fieldOf(slot, i);
        if (std::size_t(i) < slot.stored.size() && !slot.stored[std::size_t(i)].isNull())
            bytes.emplace_back(slot.stored[std::size_t(i)].toStdString());
        else if (field.isNull())
            bytes.emplace_back(std::nullopt);
        else
            bytes.emplace_back(field.toStdString());
    }
    return bytes;
}

void RecordCache::warm(const std::int64_t* rowIds, std::size_t count) const
{
    for (std::size_t i = 0; i < count; ++i)
        __builtin_prefetch(&slots_[place(rowIds[i])], 1);
    for (std::size_t i = 0; i < count; ++i)
        if (const QString& block = slots_[place(rowIds[i])].block; !block.isNull()) {
            // From its header on, as far as a record of a few short fields goes.
            const char* from = reinterpret_cast<const char*>(block.constData()) - 16;
            const char* const end = reinterpret_cast<const char*>(block.constData() + block.size());
            for (int line = 0; line < 4 && from < end; ++line, from += 64)
                __builtin_prefetch(from, 1);
        }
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
