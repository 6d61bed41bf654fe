#pragma once

#include "data/operations/Export.h"

#include <QHash>

#include <optional>

namespace phonebook::tool {

// The sync's bookkeeping as vCard export asks for it: which card each entry
// is tied to, and the TYPEs its number has there. Read once, whole, from the
// bookkeeping beside the table; nothing where there is none (no sync yet) or
// where it cannot be read, as an export is no reason to refuse.
class SyncTies : public contacts::CardTies {
public:
    static std::optional<SyncTies> besideTable(const QString& tablePath);

    std::optional<Tie> tieOf(qint64 entry) const override;

private:
    QHash<qint64, Tie> ties_;
};

} // namespace phonebook::tool
