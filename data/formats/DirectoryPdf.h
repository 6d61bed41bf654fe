#pragma once

#include <QString>

#include <functional>
#include <vector>

class QIODevice;

namespace phonebook::contacts {

// One line of the printable directory, in the order it is listed.
struct DirectoryRow {
    QString family, name, num, add;
    QString heading; // the letter it is listed under
};

// The directory as an A4 PDF, right to left: the title on the first page, the
// column titles on every page (family, name, number, address, from the
// right), a heading wherever the letter changes, each cell wrapped in its
// column and read in its own direction, "صفحه N از M" at each page's foot in
// Persian digits, the fonts embedded.
//
// Drawn with Pango on cairo, whose PDFs keep the text apart from the glyphs:
// the text layer holds the letters as they were typed (no Arabic
// presentation forms, the digits as they are), so a viewer's find and copy
// work on Persian. `progress` (rows done of all) may be empty. Throws
// platform::Error.
void writeDirectoryPdf(const std::vector<DirectoryRow>& rows, QIODevice& out,
                       const std::function<void(qint64, qint64)>& progress = {});

} // namespace phonebook::contacts
