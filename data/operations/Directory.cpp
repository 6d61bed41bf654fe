#include "data/operations/Directory.h"

#include "data/formats/DirectoryPdf.h"

#include "platform/Error.h"
#include "platform/db/Collation.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <vector>

namespace phonebook::contacts {

// Its first letter as a search folds it (Arabic ي and ك as ی and ک), alef
// with madda or hamza under alef, Latin letters in upper case.
QString directoryHeading(const QString& family)
{
    const QString folded = platform::db::foldForComparison(family);
    for (const QChar c : folded) {
        if (c.isSpace())
            continue;
        if (c == QChar(0x0622) || c == QChar(0x0623) || c == QChar(0x0625))
            return QString(QChar(0x0627));
        return QString(c).toUpper();
    }
    return QStringLiteral("–");
}

QList<int> directoryOrder(const QStringList& families, const QStringList& names)
{
    // A collator for Persian puts پ after ب, چ after ج, ژ after ز and گ
    // after ک; the search's folding first makes Arabic ي and ك the Persian
    // letters they stand for, which the collator would sort apart.
    QCollator collator(QLocale(QLocale::Persian, QLocale::Iran));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::vector<QCollatorSortKey> familyKeys, nameKeys;
    familyKeys.reserve(size_t(families.size()));
    nameKeys.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < families.size(); ++i) {
        familyKeys.push_back(collator.sortKey(platform::db::foldForComparison(families[i])));
        nameKeys.push_back(collator.sortKey(platform::db::foldForComparison(names.value(i))));
    }
    QList<int> order(families.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (const int c = familyKeys[size_t(a)].compare(familyKeys[size_t(b)]); c != 0)
            return c < 0;
        return nameKeys[size_t(a)].compare(nameKeys[size_t(b)]) < 0;
    });
    return order;
}

qint64 writeDirectory(const QString& tablePath, QIODevice& out, const ExportOptions& options)
{
    std::vector<DirectoryRow> read;
    ExportOptions reading = options;
    reading.progress = {};
    forEachEntry(tablePath, reading, [&](QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add) {
        read.push_back({QString::fromUtf8(family), QString::fromUtf8(name), QString::fromUtf8(num), QString::fromUtf8(add),
                        {}});
    });
    QStringList families, names;
    for (const DirectoryRow& row : read) {
        families.append(row.family);
        names.append(row.name);
    }
    std::vector<DirectoryRow> rows;
    rows.reserve(read.size());
    for (int i : directoryOrder(families, names)) {
        rows.push_back(std::move(read[size_t(i)]));
        rows.back().heading = directoryHeading(rows.back().family);
    }
    writeDirectoryPdf(rows, out, options.progress);
    return qint64(rows.size());
}

} // namespace phonebook::contacts
