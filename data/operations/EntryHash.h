#pragma once

#include <QByteArrayView>

#include <cstdint>

struct sqlite3;

namespace phonebook::contacts {

// A 64-bit hash of an entry's four fields (their UTF-8 text), the same in
// C++ and, once registered on a connection, in SQL as
// phonebook_entry_hash(num, name, family, add). Equal hashes only make two
// entries worth comparing; they never stand for equality.
std::int64_t entryHash(QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add);

inline constexpr const char* kEntryHashFunction = "phonebook_entry_hash";
// Registers the SQL function on this connection only; nothing is stored in the file.
void registerEntryHash(sqlite3* db);

} // namespace phonebook::contacts
