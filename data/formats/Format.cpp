/*
 * Maps a file name's suffix or a format's name to a Format, ignoring case, with nullopt for
 * anything unlisted, and tells which formats can be imported.
 */
#include "data/formats/Format.h"

#include <QFileInfo>

namespace phonebook::contacts {

bool canBeImported(Format format)
{
    return format == Format::VCard || format == Format::Csv;
}

std::optional<Format> formatOfFileName(const QString& fileName)
{
    // Only what follows the last dot counts: book.csv.pdf is Pdf.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard")
        return Format::VCard;
    if (suffix == u"csv")
        return Format::Csv;
    if (suffix == u"pdf")
        return Format::Pdf;
    if (suffix == u"xlsx")
        return Format::Xlsx;
    return std::nullopt;
}

std::optional<Format> formatNamed(const QString& name)
{
    // The whole name must match, so ".csv" with its dot gives nullopt.
    const QString n = name.toLower();
    if (n == u"vcard" || n == u"vcf")
        return Format::VCard;
    if (n == u"csv")
        return Format::Csv;
    if (n == u"pdf")
        return Format::Pdf;
    if (n == u"xlsx")
        return Format::Xlsx;
    return std::nullopt;
}

} // namespace phonebook::contacts
