#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/FilterSql.h"
#include "platform/db/RecordCache.h"
#include "platform/db/TableFile.h"

struct sqlite3_stmt;

namespace platform::db {

class RowIdList;
class Run;
class Statements;

// The records of a table's open file, by row id: read as a view asks for
// them, a screen at a time, and kept for a while (RecordCache.h) as long as
// no other program wrote to the file; an entry added; an entry written over
// or deleted only while it is still what the user was shown; whether a row
// passes the filter. It keeps no list of rows, no cursor and no state of an
// edit: the table does.
//
// Errors: the engine's as SQLite::Exception, an entry the file's own rules
// refused as platform::Error naming the file; the table adds its name.
class TableRecords {
public:
    // Records read together when a view asks for one not kept: the rest of a
    // screen, in one statement and so in one read transaction (taking and
    // dropping the file's read lock costs more than reading a row).
    static constexpr std::size_t kReadAhead = 32;

    // Prepares the reads of `schema`'s table, in the file at `path`, with
    // `statements`, which must outlive it. `gone` is called whenever a record
    // read is no longer in the file.
    void attach(Statements& statements, const TableSchema& schema, const QString& path, std::function<void()> gone);
    void detach();

    // Forgets every record kept.
    void clear() { cache_.clear(); }
    // Forgets one, to read it again.
    void forget(std::int64_t rowId) { cache_.remove(rowId); }
    // Notes the file's data version: the records kept are the file's as of now.
    void noteVersion();
    // Forgets every record kept if any program wrote to the file since the
    // version was noted, and notes it anew; says whether it did.
    bool forgetIfChanged();

    // One field of a kept record; nothing when it is not kept.
    std::optional<QString> kept(std::int64_t rowId, int field) const { return cache_.field(rowId, field); }
    // A record's fields, read when not kept; one the file no longer holds as
    // empty fields (and kept so).
    QStringList values(std::int64_t rowId);
    // Its fields as the bytes stored (RecordCache::storedBytes), the same way.
    std::vector<std::optional<std::string>> storedBytes(std::int64_t rowId);
    // Reads the records of `ids` from `row` on that are not kept, up to
    // kReadAhead of them, in one statement; those gone are left out.
    void readAhead(const RowIdList& ids, std::size_t row);

    // The new entry's row id. `columns` quoted, `values` theirs.
    std::int64_t insert(const std::vector<std::string>& columns, const std::vector<std::string>& values) const;
    // Written only over the entry with the bytes `shown`.
    void update(std::int64_t rowId, const std::vector<std::string>& columns, const std::vector<std::string>& values,
                const std::vector<std::optional<std::string>>& shown) const;
    // The same rule; whether it was deleted.
    bool remove(std::int64_t rowId, const std::vector<std::optional<std::string>>& shown) const;
    bool passes(std::int64_t rowId, const BoundCondition& where) const;

private:
    std::string sameRecordSql() const;
    // Steps a statement that writes; the rows it changed.
    int write(Run& statement) const;
    void read(std::int64_t rowId);

    RecordCache cache_;
    unsigned int dataVersion_ = 0; // the file's, when the records kept were last checked

    Statements* statements_ = nullptr;
    TableSchema schema_;
    std::string table_; // quoted
    QString path_;
    std::function<void()> gone_;
    sqlite3_stmt* selectRecord_ = nullptr;
    sqlite3_stmt* readAhead_ = nullptr; // the records of up to kReadAhead row ids
};

} // namespace platform::db
