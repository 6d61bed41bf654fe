/*
 * Loads the sync's bookkeeping beside a table into a hash from entry to card, so that later
 * lookups need no file. Each card's stored vCard text is parsed for its TEL lines, and these are
 * paired by position with the card's links. Loading gives either the whole set of ties or nothing.
 */
#include "tools/phonebook-db/SyncTies.h"

#include "data/formats/VCardLine.h"
#include "data/sync/SyncBook.h"
#include "platform/Error.h"

#include <QFileInfo>

namespace phonebook::tool {

std::optional<SyncTies> SyncTies::besideTable(const QString& tablePath)
{
    const QString path = sync::SyncBook::pathFor(tablePath);
    if (!QFileInfo(path).isFile()) // opening would make one
        return std::nullopt;
    try {
        const sync::SyncBook book(path);
        SyncTies ties;
        for (const sync::KnownCard& card : book.cards()) {
            // The card's TELs in order: the links are in the same order.
            QList<QStringList> types;
            for (const contacts::vcard::ContentLine& line : contacts::vcard::contentLines(card.data))
                if (line.is("TEL"))
                    types.append(line.types());
            // The second link takes the types of the second TEL. Where there are more links than
            // TELs, value(i) gives an empty list and the entry is still tied to its card.
            for (qsizetype i = 0; i < card.links.size(); ++i)
                ties.ties_.insert(card.links[i].entry, Tie{card.href, types.value(i)});
        }
        return ties;
    } catch (const platform::Error&) {
        // Ties already gathered from earlier cards are dropped too, so an export never works from
        // part of them.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<contacts::CardTies::Tie> SyncTies::tieOf(qint64 entry) const
{
    const auto found = ties_.constFind(entry);
    if (found == ties_.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace phonebook::tool
