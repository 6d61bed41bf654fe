#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace testing_support {

// Runs `work` in a forked child and returns what it returned; `ok` false, and
// `why` saying so, when the child could not be made or did not end well. The
// child leaves without exit handlers: they belong to the parent (the test
// framework's among them).
QByteArray runInChild(const std::function<QByteArray()>& work, bool* ok, QString* why);

// Every name under `dir` with what it holds. Equal snapshots: nothing was
// created, removed or changed. A shared-memory index ("-shm") is listed by name
// only: every reader writes its marks into it; a link, a pipe or a device by
// what it is, never opened. Read from another process, so
// that an open table in this one keeps its locks (throws std::runtime_error
// when that process cannot be made).
using FolderSnapshot = QMap<QString, QString>;
FolderSnapshot snapshotFolder(const QString& dir);
// What changed from `before` to `after`, one clause a name; empty for nothing.
QString describeChange(const FolderSnapshot& before, const FolderSnapshot& after);

// The SHA-256 of one file's bytes, empty when it cannot be read; read in this
// process (closing it would drop this process's POSIX locks on it: not for
// a table this process has open).
QByteArray fileDigest(const QString& path);

} // namespace testing_support
