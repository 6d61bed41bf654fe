#pragma once

#include <QChar>
#include <QString>

#include <string>

struct sqlite3;

namespace platform::db {

// How two texts are compared by a search, the one place that says so. Persian
// text is typed on several keyboards: Arabic Yeh, Alef Maksura and Persian Yeh
// look alike, so do Arabic Kaf and Keheh, Persian and Arabic-Indic digits
// stand for ASCII digits, and a zero-width non-joiner or a tatweel changes
// nothing a reader sees. Folding maps each such group to one form; everything
// else (Latin case, spaces, trailing spaces) stays as it is. Stored values are
// never folded, only compared after folding.
QString foldForComparison(const QString& text);

// The value of a Persian (U+06F0..U+06F9) or Arabic-Indic (U+0660..U+0669)
// digit, the digits a Persian keyboard types; -1 for any other character.
// Folding maps each to the ASCII digit of this value.
int localDigitValue(QChar c);

// The same rule as an SQL expression over `operand` (a quoted column name),
// written with SQLite's built-in replace() and char() only, so an index on it
// is readable and writable by any SQLite tool. foldForComparison and this
// expression agree on every text. A search index is current when it is built
// on exactly this expression (SearchIndex.h).
std::string foldedSqlExpression(const QString& operand);

// Adds the SQL function kFoldedStarts to one connection:
//   folded_starts(value, prefix)
// is 1 when the folded value begins with `prefix` (folded already, UTF-8), 0
// when it does not or is NULL, and -1 when the value is not valid UTF-8 (the
// SQL expression's answer, which works on bytes, is the one that holds
// then). It answers what the folded expression's range does, at a fraction
// of its cost: reading rows in table order for a prefix's first matches
// folds each row's value once instead of twice by 25 calls of replace().
// Returns SQLite's result code.
inline constexpr const char* kFoldedStarts = "folded_starts";
int registerFoldedStarts(sqlite3* db);

} // namespace platform::db
