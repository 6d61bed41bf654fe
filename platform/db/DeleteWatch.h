#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace platform::db {

// The rows of one table a statement deletes besides what it was asked to:
// rows a REPLACE conflict clause removes to make room, and rows its triggers
// delete. sqlite3_changes() counts neither, so a save that cost another
// entry would look like a plain save. Uses SQLite's pre-update hook, which
// sees every row change of the connection; only while a Watching lives are
// the deletes of the table recorded.
class DeleteWatch {
public:
    DeleteWatch() = default;
    ~DeleteWatch() { detach(); }
    DeleteWatch(const DeleteWatch&) = delete;
    DeleteWatch& operator=(const DeleteWatch&) = delete;

    // `table` as the file spells it.
    void attach(sqlite3* db, const std::string& table);
    void detach();

    // Records the deletes for as long as it lives; they are in deleted().
    class Watching {
    public:
        explicit Watching(DeleteWatch& watch) : watch_(watch)
        {
            watch_.deleted_.clear();
            watch_.armed_ = true;
        }
        ~Watching() { watch_.armed_ = false; }
        Watching(const Watching&) = delete;
        Watching& operator=(const Watching&) = delete;

    private:
        DeleteWatch& watch_;
    };

    // The row ids deleted while the last Watching lived.
    const std::vector<std::int64_t>& deleted() const { return deleted_; }

private:
    // SQLite's sqlite3_int64 is long long.
    static void hook(void* self, sqlite3* db, int op, const char* database, const char* table, long long key,
                     long long newKey);

    sqlite3* db_ = nullptr;
    std::string table_;
    bool armed_ = false;
    std::vector<std::int64_t> deleted_;
};

} // namespace platform::db
