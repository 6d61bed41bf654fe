#include "platform/db/DeleteWatch.h"

// The pre-update hook is declared only for builds that have it, as Debian's
// SQLite does (ENABLE_PREUPDATE_HOOK).
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <strings.h>

#include <cstring>
#include <new>

namespace platform::db {

void DeleteWatch::attach(sqlite3* db, const std::string& table)
{
    detach();
    db_ = db;
    table_ = table;
    sqlite3_preupdate_hook(db_, &DeleteWatch::hook, this);
}

void DeleteWatch::detach()
{
    if (db_)
        sqlite3_preupdate_hook(db_, nullptr, nullptr);
    db_ = nullptr;
    armed_ = false;
    deleted_.clear();
}

void DeleteWatch::hook(void* self, sqlite3*, int op, const char* database, const char* table, long long key,
                       long long)
{
    auto* watch = static_cast<DeleteWatch*>(self);
    if (!watch->armed_ || op != SQLITE_DELETE || strcmp(database, "main") != 0 ||
        strcasecmp(table, watch->table_.c_str()) != 0)
        return;
    try {
        watch->deleted_.push_back(key);
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through SQLite; a delete not counted is only not reported.
    }
}

} // namespace platform::db
