#pragma once

#include "platform/db/TableFile.h"

#include <QString>

#include <functional>

namespace platform::db {

// A new table file is made whole under a temporary name beside its path and
// put there in one step, so that another program looking at the path (or
// the next start after a crash) finds either nothing or the finished table,
// never an empty or half-made file; and a file that came there meanwhile is
// never replaced.

// The ways a finished file can be put at its path without replacing what
// stands there, in the order they are tried.
enum class Placing {
    Link,   // a hard link under the new name, then the temporary name removed
    Rename, // renamed, the rename told to fail where the name is taken
    Copy,   // its bytes copied into a file made there only where none is
};

enum class Placed {
    Done,  // the file is at `path`, and its folder synced
    Taken, // something stood at `path`: left as it was
};

// Puts the finished, synced file `made` at `path` unless anything (a file, a
// link, a folder) stands there, and syncs the folder. Starts with `first`, and
// goes on to the next way where the file system has no such call (no hard
// links on FAT, no no-replace rename on some network file systems). `made` is
// gone afterwards, however it ends. Throws platform::Error naming `path`.
Placed placeNewFile(const QString& made, const QString& path, Placing first = Placing::Link);

// Makes a new table file at `path`: `build` fills the database opened on an
// empty temporary file in the same folder, in a transaction it commits
// itself; the file is then synced and put at `path` (placeNewFile). Returns
// Taken when something stood at `path` by then, which is not touched. No
// temporary file is left, however it ends. Throws platform::Error.
Placed makeNewTableFile(const QString& path, const std::function<void(SQLite::Database&)>& build,
                        const FileWording& wording = {});

} // namespace platform::db
