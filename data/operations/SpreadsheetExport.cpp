/*
 * Streams the entries into a workbook one row at a time, as forEachEntry hands them over, so no
 * list of them is built here.
 */
#include "data/operations/SpreadsheetExport.h"

#include "data/formats/SpreadsheetWriter.h"

namespace phonebook::contacts {

qint64 exportSpreadsheet(const QString& tablePath, const QString& workbookPath, const ExportOptions& options)
{
    SpreadsheetWriter workbook(workbookPath);
    const qint64 count = forEachEntry(tablePath, options, [&](QByteArrayView num, QByteArrayView name,
                                                             QByteArrayView family, QByteArrayView add) {
        workbook.addRow(num, name, family, add);
    });
    // Not reached when reading or adding a row throws.
    workbook.finish();
    return count;
}

} // namespace phonebook::contacts
