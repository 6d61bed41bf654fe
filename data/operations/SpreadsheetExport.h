#pragma once

#include "data/operations/Export.h"

#include <QString>

namespace phonebook::contacts {

// Writes the entries of the phone-book file at `tablePath` that pass the
// filter, in table order, as a spreadsheet workbook (SpreadsheetWriter.h)
// made at `workbookPath` (truncated): all from one snapshot, as
// forEachEntry reads them. Returns how many were written. Throws
// platform::Error.
qint64 exportSpreadsheet(const QString& tablePath, const QString& workbookPath, const ExportOptions& options = {});

} // namespace phonebook::contacts
