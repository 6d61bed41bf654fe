#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::db {

// The prepared statements of one connection, by their text: prepared once and
// kept while the connection is open, since preparing a statement over the
// folded search expressions costs more than running it. Errors are thrown as
// SQLite::Exception; their reading for the user is the table's.
class Statements {
public:
    Statements() = default;
    ~Statements() { clear(); }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    void attach(sqlite3* db) { db_ = db; }
    sqlite3* handle() const { return db_; }

    sqlite3_stmt* get(const std::string& sql);
    // Finalizes them all; every statement handed out is gone.
    void clear();

    // Throws the connection's error for the result code of a step.
    [[noreturn]] void fail(int resultCode) const;

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> prepared_;
};

// Runs a kept statement: binds text parameters, and resets the statement and
// its bindings when it goes, so that nothing it bound outlives the step.
class Run {
public:
    explicit Run(sqlite3_stmt* statement) : statement_(statement) {}
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Binds `params` from parameter `first` on; they must outlive the Run.
    void bind(const std::vector<std::string>& params, int first = 1);
    // The same, NULL where there is no value.
    void bind(const std::vector<std::optional<std::string>>& params, int first);
    void bind(int index, std::int64_t value);
    int step();
    sqlite3_stmt* operator*() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

} // namespace platform::db
