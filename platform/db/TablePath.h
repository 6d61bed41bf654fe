#pragma once

#include "platform/db/TableFile.h"

#include <QString>

namespace platform::db {

// What stands at a table file's path, looked at before SQLite is given the
// path. SQLite alone waits for ever on a named pipe, takes a device such as
// /dev/zero for an empty database, and says only "unable to open database
// file" of a path too long for it, a loop of symbolic links or a missing
// folder, which the user reads as a matter of permissions.
struct PathCheck {
    enum class Kind {
        File,        // a regular file, or a symbolic link to one: for SQLite
        Missing,     // nothing, not even a link, in a folder that exists
        Unfit,       // something that is no table file: a folder, a pipe, a device, a link to nothing or in a loop
        Unreachable, // the path itself cannot be used: its folder is missing, it is too long, ...
    };
    Kind kind = Kind::Missing;
    QString problem; // Unfit and Unreachable: a sentence naming the file and what is wrong
    qint64 size = 0; // File: its size in bytes
};

PathCheck checkTablePath(const QString& path, const FileWording& wording = {});

// Why this process cannot save into the existing table file at `path` (the
// file or its folder is read-only to it, or on a read-only file system);
// empty when it can.
QString saveProblem(const QString& path);

// The longest path, in bytes, at which SQLite opens a database: its limit for
// a path less the room it keeps for the name of the file's journal.
int longestTablePath();

} // namespace platform::db
