#include "platform/db/FilterSql.h"

#include "platform/db/Collation.h"
#include "platform/db/TableFile.h"

namespace platform::db {
namespace {

// The smallest byte string greater than every string that starts with `prefix`
// under SQLite's BINARY collation (plain byte comparison of UTF-8). Empty when
// there is none, that is when the prefix is empty.
std::string prefixUpperBound(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (!prefix.empty())
        prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

} // namespace

BoundCondition conditionSql(const FilterCondition& condition, const QString& column)
{
    const std::string expr = foldedSqlExpression(quoteIdentifier(column));
    const std::string pattern = foldForComparison(condition.pattern()).toUtf8().toStdString();
    if (!condition.prefix)
        return {expr + " = ?", {pattern}, true};
    const std::string upper = prefixUpperBound(pattern);
    const std::string quoted = quoteIdentifier(column).toStdString();
    if (upper.empty())
        return {expr + " >= ?", {pattern}, false, quoted, pattern};
    return {expr + " >= ? AND " + expr + " < ?", {pattern, upper}, false, quoted, pattern};
}

} // namespace platform::db
