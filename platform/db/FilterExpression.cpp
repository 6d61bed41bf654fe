/*
 * Reads the expression in one pass from left to right: name, equals sign, quoted text, end. One
 * index moves through it and each step starts where the last stopped; the first mismatch throws
 * through malformed, so no half-read condition is returned.
 */
#include "platform/db/FilterExpression.h"

#include "platform/Error.h"

namespace platform::db {
namespace {

bool isIdentifierStart(QChar c) { return c == u'_' || (c.unicode() < 128 && c.isLetter()); }
bool isIdentifierPart(QChar c) { return isIdentifierStart(c) || (c.unicode() < 128 && c.isDigit()); }

[[noreturn]] void malformed(const QString& expression, const QString& why)
{
    throw Error(QStringLiteral("Invalid filter expression \"%1\": %2").arg(expression, why));
}

} // namespace

FilterCondition parseFilterExpression(const QString& expression)
{
    FilterCondition condition;
    qsizetype i = 0;
    const qsizetype n = expression.size();
    // Between the parts only U+0020 is skipped; a tab or line break there is refused.
    auto skipSpaces = [&] {
        while (i < n && expression[i] == u' ')
            ++i;
    };

    skipSpaces();
    if (i >= n || !isIdentifierStart(expression[i]))
        malformed(expression, QStringLiteral("a field name was expected"));
    const qsizetype nameStart = i;
    while (i < n && isIdentifierPart(expression[i]))
        ++i;
    condition.field = expression.mid(nameStart, i - nameStart);

    skipSpaces();
    if (i >= n || expression[i] != u'=')
        malformed(expression, QStringLiteral("'=' was expected after the field name"));
    ++i;
    skipSpaces();

    if (i >= n || expression[i] != u'\'')
        malformed(expression, QStringLiteral("a quoted text was expected after '='"));
    ++i;
    bool closed = false;
    // In 'O''Brien' the quote after O is followed by another, so one is kept and both are passed;
    // the quote after n has none behind it and closes the text.
    while (i < n) {
        const QChar c = expression[i++];
        if (c != u'\'') {
            condition.text.append(c);
            continue;
        }
        if (i < n && expression[i] == u'\'') { // doubled quote: one quote of the text
            condition.text.append(c);
            ++i;
            continue;
        }
        closed = true;
        break;
    }
    if (!closed)
        malformed(expression, QStringLiteral("the quoted text is not closed"));

    skipSpaces();
    if (i != n)
        malformed(expression, QStringLiteral("unexpected text after the quoted text"));

    // The text ab* is a prefix search for ab, while a lone * has size 1 and is matched as itself.
    condition.prefix = condition.text.size() >= 2 && condition.text.endsWith(u'*');
    return condition;
}

} // namespace platform::db
