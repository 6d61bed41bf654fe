#pragma once

// The search rule written out on its own, as the tests' oracle: what the
// table's SQL must select is held against this, never against the SQL's own
// building blocks. Header-only, so that the fuzz target can use it with its
// instrumented copy of the table layer.

#include "platform/db/Collation.h"

#include <QString>

namespace testing_support {

// A search text of two or more characters ending in '*' asks for the fields
// that begin with the rest; any other text (a lone '*' too) for the whole field.
inline bool isPrefixSearch(const QString& search)
{
    return search.size() >= 2 && search.endsWith(u'*');
}

// Whether a field holding `value` is found by `search`: both sides folded with
// foldForComparison (the look-alike Persian and Arabic letters and digits made
// one, zero-width non-joiners and tatweels dropped), then compared case for
// case, as a whole or, for a prefix search, from the start.
inline bool searchFinds(const QString& value, const QString& search)
{
    const bool prefix = isPrefixSearch(search);
    const QString folded = platform::db::foldForComparison(value);
    const QString wanted = platform::db::foldForComparison(prefix ? search.chopped(1) : search);
    return prefix ? folded.startsWith(wanted) : folded == wanted;
}

} // namespace testing_support
