/*
 * Hashes an entry's four fields into one 64-bit number, for C++ callers and for SQL alike. Both
 * ways end in entryHash(), so a hash computed inside a query matches one computed in the program.
 * The fields are mixed one after another into a running value that starts at 0.
 */
#include "data/operations/EntryHash.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <functional>
#include <string_view>

namespace phonebook::contacts {
namespace {

std::uint64_t mix(std::uint64_t h, QByteArrayView field)
{
    // std::hash may give other values with another standard library, so the result suits temporary
    // tables, not storage.
    const std::uint64_t part = std::hash<std::string_view>{}(std::string_view(field.data(), size_t(field.size())));
    // splitmix64's finaliser over the running value and the field's hash:
    // the order of the fields counts ("a","b" differs from "b","a").
    h ^= part + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return h;
}

QByteArrayView textOf(sqlite3_value* value)
{
    // The text call comes before the byte count, which then counts the UTF-8 form. NULL becomes an
    // empty view and hashes like an empty field.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QByteArrayView(text, sqlite3_value_bytes(value)) : QByteArrayView();
}

void sqlEntryHash(sqlite3_context* context, int, sqlite3_value** args)
{
    sqlite3_result_int64(context, entryHash(textOf(args[0]), textOf(args[1]), textOf(args[2]), textOf(args[3])));
}

} // namespace

std::int64_t entryHash(QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add)
{
    std::uint64_t h = 0;
    h = mix(h, num);
    h = mix(h, name);
    h = mix(h, family);
    h = mix(h, add);
    return static_cast<std::int64_t>(h);
}

void registerEntryHash(sqlite3* db)
{
    const int rc = sqlite3_create_function_v2(db, kEntryHashFunction, 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              sqlEntryHash, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
}

} // namespace phonebook::contacts
