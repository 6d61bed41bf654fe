#pragma once

#include "data/operations/Import.h"

#include <QString>

namespace phonebook::contacts {

// Copies the phone-book file at `sourcePath` to `targetPath` through SQLite's
// online backup, so the copy is consistent even while the program or another
// writer saves: a bank.db the program opens as it is. The copy is made
// beside the target and put in its place only once complete and on the disk.
// Refuses the source itself (under any name), and an existing target unless
// `replace`. Returns how many entries the copy holds, read back from it.
// Throws platform::Error.
qint64 backupTable(const QString& sourcePath, const QString& targetPath, bool replace, const Progress& progress = {});

} // namespace phonebook::contacts
