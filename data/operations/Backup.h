#pragma once

#include "data/operations/Import.h"

#include <QString>

namespace phonebook::contacts {

// Copies the phone-book file at `sourcePath` to `targetPath` through SQLite's
// online backup, so the copy is consistent even while the program or another
// writer saves: a bank.db the program opens as it is. The copy is made as
// an OutputFile: it appears whole or not at all, never over the source or a
// file beside it, never through a link, over an existing target only with
// `replace`. Returns how many entries the copy holds, read back from it.
// Throws platform::Error.
qint64 backupTable(const QString& sourcePath, const QString& targetPath, bool replace, const Progress& progress = {});

} // namespace phonebook::contacts
