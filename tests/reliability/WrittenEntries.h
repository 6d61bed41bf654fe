#pragma once

#include "testkit/Entry.h"

#include <QString>

namespace reliability {

using testing_support::Entry;

// The entry a writer posts as its `index`th under `tag`. Its number names both,
// so any record read back tells which post it came from and what it must hold.
// The address is long and of varying length, so some posts fit a page and
// others spill into overflow pages: a torn write would show in either.
Entry writtenEntry(const QString& tag, int index);

// Reads back a number writtenEntry made; false for any other text.
bool parseWrittenNumber(const QString& num, QString* tag, int* index);

// reliability_helper, built beside the tests.
QString helperProgram();

} // namespace reliability
