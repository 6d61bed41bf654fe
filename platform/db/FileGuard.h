#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DeleteWatch.h"
#include "platform/db/PathWatch.h"

struct sqlite3;

namespace platform::db {

class Statements;

// Keeps watch over the file a table has open, for the things that happen to
// the file rather than to its rows: another program moving, deleting or
// replacing it (so that nothing is written into a file gone from its path),
// the write-ahead log's housekeeping (a save copied into the file itself; the
// log of a file let go of emptied), and the rows a save deleted besides the
// one it was asked to write. It knows nothing of the table's rows or cursor:
// the table asks it and does what follows for its views.
class FileGuard {
public:
    FileGuard() = default;
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;

    // Before the file at `path` (absolute) is opened: whatever is done to the
    // path from then on is seen.
    void watch(const QString& path);
    // The file is open: `db` its connection, whose prepared statements are
    // `statements`, and `table` the table inside it as the file spells it.
    // Counts as a check in this turn (CheckTurn.h): it was opened by its path
    // just now.
    void attach(sqlite3* db, Statements& statements, const std::string& table);
    // Lets go of the file (closed, or never opened).
    void stop();

    // What SQLite says of the open file now, from the file itself.
    enum class Place { InPlace, Moved, Unknown };
    Place place() const;
    // Before a write: false when the file is gone from its path. A file
    // whose place SQLite cannot tell counts as in place. Either way the
    // path counts as checked in this turn.
    bool inPlace();
    // Before a read: no fresher check is needed than one made in this turn,
    // nor one that walks the path while nothing on the way to the file has
    // changed since it was found there (PathWatch.h). Else the names are
    // watched afresh, then the file is asked as by inPlace(): a change after
    // that shows at the next check.
    bool inPlaceForRead();

    // The committed pages of the write-ahead log go into the file they belong
    // to, wherever it is now, and the log is cut to nothing: for a file gone
    // from its path, whose log beside the file there now would be taken for
    // that one's own. Throws SQLite::Exception when it cannot ask the file's
    // journal mode.
    void emptyLeftLog();
    // After a save: the file alone holds every entry again.
    void copyLogIntoFile();

    // Records the rows of the table a statement deletes while the result lives.
    [[nodiscard]] DeleteWatch::Watching watchDeletes() { return DeleteWatch::Watching(deletes_); }
    // The row ids the last watched statement deleted.
    const std::vector<std::int64_t>& deleted() const { return deletes_.deleted(); }
    // What the user is told of `count` (not 0) entries deleted by a save.
    QString deletedReport(int count) const;

private:
    sqlite3* db_ = nullptr;
    Statements* statements_ = nullptr;
    QString path_;
    PathWatch names_;                 // the names on the way to the open file
    std::uint64_t checkedIn_ = 0;     // the turn the file was last found in place
    DeleteWatch deletes_;
};

} // namespace platform::db
