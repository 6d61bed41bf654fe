/*
 * Keeps one prepared statement per SQL text and lends it to a Run, which binds, steps and finally
 * resets it. Two Runs over the same text must therefore not overlap, and clear() must come before
 * the connection closes.
 */
#include "platform/db/Statements.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace platform::db {

sqlite3_stmt* Statements::get(const std::string& sql)
{
    if (const auto found = prepared_.find(sql); found != prepared_.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        fail(rc);
    }
    prepared_.emplace(sql, prepared);
    return prepared;
}

void Statements::clear()
{
    for (const auto& [sql, prepared] : prepared_)
        sqlite3_finalize(prepared);
    prepared_.clear();
}

void Statements::fail(int resultCode) const
{
    // The exception takes its message from the connection, so call this before another SQLite call
    // replaces it.
    throw SQLite::Exception(db_, resultCode);
}

Run::~Run()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void Run::bind(const std::vector<std::string>& params, int first)
{
    // With `first` 2, two values fill parameters 2 and 3. SQLITE_STATIC makes no copy.
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(statement_, first + int(i), params[i].data(), int(params[i].size()), SQLITE_STATIC);
}

void Run::bind(const std::vector<std::optional<std::string>>& params, int first)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        // An empty string is bound as text, not NULL: the IS comparisons in sameRecordSql() tell
        // the two apart.
        if (params[i])
            sqlite3_bind_text(statement_, first + int(i), params[i]->data(), int(params[i]->size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(statement_, first + int(i));
    }
}

void Run::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(statement_, index, value);
}

int Run::step()
{
    return sqlite3_step(statement_);
}

} // namespace platform::db
