#pragma once

#include "testkit/Entry.h"

#include <QString>

#include <vector>

namespace testing_support {

// A table file read and written directly with SQLite, beside the program's own
// table layer, as another tool would.

// Inserts `entries` into the table `table` of the file at `path`, in one
// transaction.
void insertEntries(const QString& path, const std::vector<Entry>& entries,
                   const QString& table = QStringLiteral("bank"));

// `count` entries named "filler", numbered 0, 1, ... in table order, each
// with a family name of `familyLength` letters f and an address of
// `addressLength` letters a, in one transaction: a file large enough that a
// copy of it takes a while, for the cases that catch a backup part-way.
void insertFiller(const QString& path, int count, int familyLength, int addressLength);

// The file as the next start of the program would find it: SQLite's integrity
// check ("ok" or its first complaint) and every record of `bank` in table
// order, each text exactly as stored (a leading U+FEFF kept).
struct FileContents {
    QString integrity;
    std::vector<Entry> entries;
};
FileContents readTableFile(const QString& path);

// Runs the sqlite3 tool's `sql` on the file, as another program would change
// it (a fixture made this way does not rest on our own SQL); "" when it ran
// cleanly, else what it said.
QString sqlite3Tool(const QString& path, const QString& sql);

} // namespace testing_support
