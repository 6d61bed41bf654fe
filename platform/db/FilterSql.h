#pragma once

#include "platform/db/FilterExpression.h"

#include <string>
#include <vector>

namespace platform::db {

// A filter condition as SQL text over one column, with its parameters. The
// searched text only ever travels as a bound parameter.
struct BoundCondition {
    std::string sql;
    std::vector<std::string> params;
    // Whether the search index gives the matching rows in table order (an
    // equality: the index is ordered by the value, then the row id), so
    // that the first matches are the index's first, with no sort.
    bool inTableOrder = false;
    // A prefix's: the column (quoted) and the folded prefix (UTF-8), for
    // folded_starts() (Collation.h).
    std::string column;
    std::string prefix;
};

// `column` is the field's name as the file spells it. The condition compares
// folded values (Collation.h) with the expression the search indexes are built
// on, so equality and prefix are served by those indexes where the file has
// them; a prefix becomes a range of byte strings.
BoundCondition conditionSql(const FilterCondition& condition, const QString& column);

} // namespace platform::db
