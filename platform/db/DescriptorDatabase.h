#pragma once

#include <sqlite3.h>

namespace platform::db {

// An SQLite connection on a file that is already open, by its descriptor:
// for a database file that has no name yet (made with O_TMPFILE) or must be
// written only through the descriptor it was checked and locked through.
// The database is the file behind `fd` (which stays the caller's: it is
// duplicated, not taken); the journal, the write-ahead log and any temporary
// file SQLite wants are unnamed files in memory, so that nothing is ever
// written under a name beside it, and nothing of them outlives the process.
//
// Only this connection ever uses the file, so no locks are taken; it runs in
// exclusive locking mode, which is also what lets SQLite read a database in
// WAL mode without a shared-memory index. Throws SQLite::Exception.
class DescriptorDatabase {
public:
    explicit DescriptorDatabase(int fd);
    ~DescriptorDatabase();
    DescriptorDatabase(const DescriptorDatabase&) = delete;
    DescriptorDatabase& operator=(const DescriptorDatabase&) = delete;

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace platform::db
