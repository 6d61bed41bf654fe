#pragma once

#include <QString>

#include <optional>

namespace phonebook::contacts {

enum class Format { VCard, Csv, Pdf };

// The format a file's name says: .vcf or .vcard, .csv, .pdf (any case).
std::optional<Format> formatOfFileName(const QString& fileName);
// The format a --format value names: vcard, csv, pdf.
std::optional<Format> formatNamed(const QString& name);

} // namespace phonebook::contacts
