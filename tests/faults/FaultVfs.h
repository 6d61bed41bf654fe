#pragma once

// A test VFS wrapped over SQLite's default (unix) VFS and registered in its
// place, so the program's own code runs on it unchanged. It does two things:
//
// - Counts the I/O calls (xRead, xWrite, xSync, xTruncate, xFileSize, xLock,
//   xShmMap, xOpen) and makes the Nth of them fail with a chosen result code,
//   once or from then on.
// - Remembers, per file, what was written, truncated or deleted since the
//   file's last xSync, so that at any moment it can say what a power cut would
//   leave on the disk: the unsynced changes dropped, kept, or torn (a random
//   part of each unsynced sector kept).

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace faults {

enum class Op { Read, Write, Sync, Truncate, FileSize, Lock, ShmMap, Open };
constexpr int kOpCount = 8;
const char* opName(Op op);

// Registers the VFS as the default one. Call once, before anything else
// touches SQLite (and after installing a failing allocator, if any).
void installVfs();

// Counting and faults. Calls are counted from the last resetCounting().
void resetCounting();
long calls();                    // I/O calls counted so far
const std::vector<Op>& callLog(); // the op of each call counted, in order
// Beside each: the lock level asked for (xLock), the offset (xRead, xWrite), else 0.
const std::vector<long>& callArguments();
// The `at`th call (1-based) fails with `code`: only that one, or with
// `persistent` every later call of the same kind too (a disk that stays full,
// a lock another program keeps).
void armFault(long at, int code, bool persistent);
void disarmFault();
bool faultFired();
// The result code SQLITE_IOERR means for `op` (SQLITE_IOERR_READ for a read, ...).
int ioErrorFor(Op op);

// Power loss. While tracking, every file opened through the VFS keeps its
// durable image (its bytes as of its last xSync, or of when tracking began)
// and the changes made since.
enum class Cut { Dropped, Kept, Torn };
using Image = QMap<QString, QByteArray>; // file name -> bytes; a file absent is not there
void startTracking(const QString& dir); // files in `dir` count; their present state is durable
void stopTracking();
// What `dir` would hold after a power cut now. `random` chooses what survives of a torn change.
Image imageAfterCut(Cut cut, std::mt19937& random);
// Called around every xSync while tracking (before = true just before it).
void onSync(std::function<void(bool before)> hook);
int syncsSeen(); // xSync calls seen while tracking

// Writes an image into `dir` (which must be empty).
void writeImage(const Image& image, const QString& dir);

} // namespace faults
