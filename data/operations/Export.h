#pragma once

#include "data/formats/Format.h"
#include "data/operations/Import.h"
#include "data/formats/VCardWriter.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace phonebook::contacts {

struct ExportOptions {
    VCardVersion vcardVersion = VCardVersion::V4_0;
    // A search filter as the search window writes one (family='رضايي*'),
    // parsed by the table's own filter parser; empty for every entry.
    QString filter;
    Progress progress; // entries done of the total
};

// Calls `each` with every entry of the phone-book file at `tablePath` that
// passes the filter, in table order, as the table's UTF-8 text, all from one
// snapshot (a single read transaction): what the program shows at one moment.
// Returns how many there were. Throws platform::Error.
using EntryVisitor = std::function<void(QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add)>;
qint64 forEachEntry(const QString& tablePath, const ExportOptions& options, const EntryVisitor& each);

// Writes the entries as vCard or CSV (VCardWriter.h, CsvWriter.h) to `out`.
// Returns how many were written. Throws platform::Error.
qint64 exportEntries(const QString& tablePath, QIODevice& out, Format format, const ExportOptions& options = {});

} // namespace phonebook::contacts
