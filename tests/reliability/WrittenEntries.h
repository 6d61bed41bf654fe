#pragma once

#include <QString>

#include <vector>

namespace reliability {

struct Written {
    QString num, name, family, add;
    bool operator==(const Written&) const = default;
};

// The entry a writer posts as its `index`th under `tag`. Its number names both,
// so any record read back tells which post it came from and what it must hold.
// The address is long and of varying length, so some posts fit a page and
// others spill into overflow pages: a torn write would show in either.
Written writtenEntry(const QString& tag, int index);

// Reads back a number writtenEntry made; false for any other text.
bool parseWrittenNumber(const QString& num, QString* tag, int* index);

// The file as the next start of the program would find it: SQLite's integrity
// check ("ok" or its first complaint) and every record of `bank` in table order.
struct FileContents {
    QString integrity;
    std::vector<Written> records;
};
FileContents readFile(const QString& path);

// reliability_helper, built beside the tests.
QString helperProgram();

} // namespace reliability
