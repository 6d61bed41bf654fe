#pragma once

#include <QString>

#include <optional>

namespace phonebook::contacts {

enum class Format { VCard, Csv, Pdf, Xlsx };

// vCard and CSV are read as well as written; a printable directory (PDF) and
// a spreadsheet workbook (xlsx) are only written.
bool canBeImported(Format format);

// The format a file's name says: .vcf or .vcard, .csv, .pdf, .xlsx (any case).
std::optional<Format> formatOfFileName(const QString& fileName);
// The format a --format value names: vcard, csv, pdf, xlsx.
std::optional<Format> formatNamed(const QString& name);

} // namespace phonebook::contacts
