#pragma once

// The baseline: each operation done with the SQLite C API alone, with the
// statements the data layer executes for it (same SQL, same pragmas and open
// flags, same file), prepared once and kept, gathering row ids with the same
// collector and sorting them the same way (platform/db/RowIds.h), and nothing
// else: no cursor, no states, no signals, no checks of the file, no text
// conversion (values read are copied out as bytes, nothing more). What is left is what this engine needs on this machine, the
// floor the layer is measured against.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A record's four values in table order, as the bytes SQLite binds and
// returns: the baseline turns no text into QString and back.
using Row = std::array<std::string, 4>;

class Baseline {
public:
    explicit Baseline(std::string path) : path_(std::move(path)) {}
    ~Baseline() { close(); }
    Baseline(const Baseline&) = delete;
    Baseline& operator=(const Baseline&) = delete;

    // Opens the file and lists the first rows, as the layer does on opening.
    void open();
    void close();
    bool active() const { return db_ != nullptr; }

    // Lists the rows passing a search: `sql` is the layer's condition, `params`
    // its bound values.
    void search(const std::string& conditionSql, const std::vector<std::string>& params);
    // Lists the first rows again, as switching the filter off does.
    void listAll();

    // How many rows the grid would be told of (the layer's recordCount):
    // lists the rest of the rows first when only the first are listed.
    std::int64_t rowCount();
    // Reads rows [first, first + count) as the grid shows them; returns the
    // bytes read, so that nothing is optimised away.
    std::size_t readRows(std::int64_t first, std::int64_t count);
    // The row's values as shown.
    Row rowAt(std::int64_t row);

    // One durable save; returns the new row id.
    std::int64_t insert(const Row& values);
    // One durable delete of the row at `row`, if it still holds `shown`.
    void remove(std::int64_t row, const Row& shown);

    // Forgets the row list and makes it again: after the layer wrote to the file.
    void relist() { listAll(); }

private:
    sqlite3_stmt* prepare(const std::string& sql);
    void step(sqlite3_stmt* stmt);
    [[noreturn]] void fail(const std::string& what) const;
    std::int64_t rowIdAt(std::int64_t row);
    void listHead();
    void collect(sqlite3_stmt* stmt);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt* selectRecord_ = nullptr;
    sqlite3_stmt* readAhead_ = nullptr;
    sqlite3_stmt* listHead_ = nullptr;
    sqlite3_stmt* listAll_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    std::string searchSql_;
    sqlite3_stmt* search_ = nullptr;

    std::string fetched_[4]; // the last row's fields, as read
    std::vector<std::int64_t> rowIds_;
    bool partial_ = false;
    bool unfiltered_ = false;
    // The whole table's rows while a search is shown, as the layer keeps them.
    std::vector<std::int64_t> kept_;
    std::int64_t keptVersion_ = -1;
    sqlite3_stmt* dataVersion_ = nullptr;
    std::int64_t othersVersion();
    std::vector<std::int64_t>* sink_ = nullptr;
};

} // namespace bench
