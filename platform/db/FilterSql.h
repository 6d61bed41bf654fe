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
};

// `column` is the field's name as the file spells it. The condition compares
// folded values (Collation.h) with the expression the search indexes are built
// on, so equality and prefix are served by those indexes where the file has
// them; a prefix becomes a range of byte strings.
BoundCondition conditionSql(const FilterCondition& condition, const QString& column);

} // namespace platform::db
