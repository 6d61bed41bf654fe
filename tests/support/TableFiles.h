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
