#pragma once

#include <QString>

namespace platform::db {

// How two texts are compared by a search. Persian reaches the phone book from
// several keyboards: Arabic Yeh, Alef Maksura and Persian Yeh look alike, so do
// Arabic Kaf and Keheh, Persian and Arabic-Indic digits stand for ASCII digits,
// and a zero-width non-joiner or a tatweel changes nothing a reader sees.
// Folding maps each such group to one form; everything else (Latin case,
// spaces, trailing spaces) stays as it is. Stored values are never folded,
// only compared after folding.
QString foldForComparison(const QString& text);

// The same rule as an SQL expression over `operand` (a quoted column name),
// written with SQLite's built-in replace() and char() only, so an index on it
// is readable and writable by any SQLite tool. foldForComparison and this
// expression must agree on every text.
QString foldedSqlExpression(const QString& operand);

} // namespace platform::db
