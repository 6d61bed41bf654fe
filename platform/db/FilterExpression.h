#pragma once

#include <QString>

namespace platform::db {

// A filter expression of the one form the program builds: a field name, "=",
// and a single-quoted literal in which a doubled quote stands for one quote,
// e.g.  name='O''Brien'. The parser is strict: anything else is refused, so a
// filter text can only ever mean "this field matches this text".
struct FilterCondition {
    QString field;   // as written in the expression
    QString text;    // the literal, quotes undoubled
    bool prefix = false; // text of two or more characters ending in '*': the '*' is dropped

    QString pattern() const { return prefix ? text.left(text.size() - 1) : text; }
};

// Throws platform::Error with a message that names what is wrong (without the
// component prefix; the table adds it).
FilterCondition parseFilterExpression(const QString& expression);

} // namespace platform::db
