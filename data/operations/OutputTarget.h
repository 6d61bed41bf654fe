#pragma once

#include <QString>

namespace phonebook::contacts {

// Whether export or backup may write `path`, the phone book being the file
// at `tablePath`. Refused, each with one line (platform::Error):
// - the phone book itself, reached through any name: a link to it, a second
//   hard name (same device and inode), another name of its folder;
// - the files SQLite keeps beside it (its -journal, -wal and -shm), whether
//   they are there now or not: SQLite takes what it finds there for its own
//   and deletes or replays it at the next open;
// - a final symbolic link, dangling or not: it is never followed, so that no
//   one can point a shared folder's file at another;
// - a folder or anything else that is no regular file;
// - an existing file, unless `replace`.
void checkOutputTarget(const QString& path, const QString& tablePath, bool replace);

// The error for a file that is there already: names it and says how to
// replace it.
QString existsAlreadyMessage(const QString& path);

} // namespace phonebook::contacts
