#pragma once

#include "data/formats/Format.h"
#include "data/operations/Import.h"
#include "data/formats/VCardWriter.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace phonebook::contacts {

// What is known elsewhere of the cards entries came from: the sync's
// bookkeeping, handed in by the caller, so that exporting knows nothing of
// how a sync keeps it.
class CardTies {
public:
    virtual ~CardTies() = default;
    struct Tie {
        QString card;      // the card the entry is tied to (any name that tells cards apart)
        QStringList types; // the TYPEs its number has on that card, lower case
    };
    // The card the entry with row id `entry` is tied to; nothing for one tied to none.
    virtual std::optional<Tie> tieOf(qint64 entry) const = 0;
};

struct ExportOptions {
    // 3.0 by default: the version every phone imports.
    VCardVersion vcardVersion = VCardVersion::V3_0;
    // For vCard: which entries are one person's card, and their numbers' types.
    const CardTies* ties = nullptr;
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

// One person's entries, as forEachPerson() gathers them.
struct PersonEntries {
    struct Number {
        QByteArray num;
        QStringList types; // from the ties, where known
    };
    QByteArray name, family, add;
    QList<Number> numbers;
};

// The most numbers one card is given; a person with more gets several cards.
constexpr qsizetype kMaxNumbersPerCard = 1000;

// Calls `each` with every person of the phone-book file at `tablePath`
// whose entries pass the filter, from one snapshot: the entries with the
// same first name, family name and address, and, where `ties` knows them,
// tied to the same card, are one person, with all their numbers. Entries
// with neither a name, a family name nor an address are each a person of
// their own. People come in the order of their first entry, their numbers
// in table order; only one person's entries are held at a time (the table
// is read sorted by SQLite, which spills to disk). Returns how many entries
// there were. Throws platform::Error.
using PersonVisitor = std::function<void(const PersonEntries& person)>;
qint64 forEachPerson(const QString& tablePath, const ExportOptions& options, const PersonVisitor& each);

// Writes the entries to `out`: CSV one row per entry, exactly as the table
// holds them (CsvWriter.h); vCard one card per person (forEachPerson(),
// VCardWriter.h). Returns how many entries were written. Throws platform::Error.
qint64 exportEntries(const QString& tablePath, QIODevice& out, Format format, const ExportOptions& options = {});

} // namespace phonebook::contacts
