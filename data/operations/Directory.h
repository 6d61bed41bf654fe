#pragma once

#include "data/operations/Export.h"

#include <QList>
#include <QStringList>

class QIODevice;

namespace phonebook::contacts {

// The phone book as a printable A4 directory (PDF), right to left: the
// entries sorted in Persian alphabetical order by family name, then name
// (a collator for fa_IR, after the search's folding, so that Arabic ي and ك
// sort as ی and ک), a heading for each first letter, the columns family,
// name, number and address, the fonts embedded, a page number on each page.
// Needs a QGuiApplication (fonts). Returns how many entries it holds. Throws
// platform::Error.
qint64 writeDirectory(const QString& tablePath, QIODevice& out, const ExportOptions& options = {});

// The order of the directory: indexes into `families` and `names` (of one
// length), sorted by family name, then name, as the directory lists them.
QList<int> directoryOrder(const QStringList& families, const QStringList& names);

// The letter a family name is listed under.
QString directoryHeading(const QString& family);

} // namespace phonebook::contacts
