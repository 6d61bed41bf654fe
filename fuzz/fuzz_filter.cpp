// Fuzzes the filter parser. For every input it must not crash or hang, and:
// - it accepts exactly the expressions of the one form the program builds,
//   field='literal' with doubled quotes and spaces around the parts, checked
//   against the grammar written out separately here;
// - an accepted expression means what it says: the field and the text are the
//   ones written, the prefix flag follows the asterisk rule, and rebuilding the
//   expression with the program's own searchFilter parses to the same
//   condition;
// - the SQL the table runs for it selects exactly the values the search rule
//   lets through, among values made to tempt a wrong reading (wildcards taken
//   literally, case, a character more or less).

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Collation.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/FilterSql.h"
#include "testkit/SearchRule.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

using platform::db::FilterCondition;

namespace {

[[noreturn]] void fault(const char* what, const QString& expression, const QString& detail = QString())
{
    std::fprintf(stderr, "FAULT: %s\n  expression: %s\n  %s\n", what, expression.toUtf8().constData(),
                 detail.toUtf8().constData());
    std::abort();
}

const QRegularExpression& grammar()
{
    static const QRegularExpression re(QStringLiteral("\\A *([A-Za-z_][A-Za-z0-9_]*) *= *'((?:[^']|'')*+)' *\\z"));
    return re;
}

SQLite::Database& scratch()
{
    static SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    static const bool ready = [] {
        db.exec("CREATE TABLE t (v TEXT)");
        return true;
    }();
    (void)ready;
    return db;
}

// Drops the last character, a whole surrogate pair if it is one.
QString chopLast(const QString& s)
{
    if (s.isEmpty())
        return s;
    return s.chopped(s.size() >= 2 && s.back().isLowSurrogate() && s[s.size() - 2].isHighSurrogate() ? 2 : 1);
}

void checkMatching(const FilterCondition& c, const QString& expression)
{
    const QString pattern = c.pattern();
    QString literalWild = pattern;
    for (QChar w : QStringLiteral("%_?*[]\\"))
        literalWild.replace(w, u'a');
    const QStringList values{
        c.text, pattern, pattern + u'x', u'x' + pattern, chopLast(pattern), pattern + u'*',
        c.text.toUpper(), c.text.toLower(), platform::db::foldForComparison(c.text), literalWild,
        QString(), QStringLiteral("*"), QStringLiteral("a"),
    };

    SQLite::Database& db = scratch();
    db.exec("DELETE FROM t");
    SQLite::Statement insert(db, "INSERT INTO t (rowid, v) VALUES (?, ?)");
    for (int i = 0; i < values.size(); ++i) {
        insert.bind(1, i);
        insert.bind(2, values[i].toStdString());
        insert.exec();
        insert.reset();
    }
    const platform::db::BoundCondition where = platform::db::conditionSql(c, QStringLiteral("v"));
    SQLite::Statement select(db, "SELECT rowid FROM t WHERE " + where.sql);
    for (std::size_t i = 0; i < where.params.size(); ++i)
        select.bind(int(i) + 1, where.params[i]);
    QSet<int> selected;
    while (select.executeStep())
        selected.insert(select.getColumn(0).getInt());
    for (int i = 0; i < values.size(); ++i) {
        // A value that does not survive UTF-8 (a lone surrogate) is not what
        // was stored, so the rule cannot be held against it.
        if (QString::fromStdString(values[i].toStdString()) != values[i])
            continue;
        if (selected.contains(i) != testing_support::searchFinds(values[i], c.text))
            fault(selected.contains(i) ? "the SQL selects a value the rule refuses"
                                       : "the SQL misses a value the rule lets through",
                  expression, QStringLiteral("value: [%1]").arg(values[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString expression = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    std::optional<FilterCondition> parsed;
    try {
        parsed = platform::db::parseFilterExpression(expression);
    } catch (const platform::Error& e) {
        if (!e.message().startsWith(QStringLiteral("Invalid filter expression")))
            fault("a refusal that does not say what is wrong", expression, e.message());
    }

    const QRegularExpressionMatch match = grammar().match(expression);
    if (match.hasMatch() != parsed.has_value())
        fault(parsed ? "accepted outside the grammar" : "refused inside the grammar", expression);
    if (!parsed)
        return 0;

    QString text = match.captured(2);
    text.replace(QStringLiteral("''"), QStringLiteral("'"));
    if (parsed->field != match.captured(1))
        fault("another field than the one written", expression, parsed->field);
    if (parsed->text != text)
        fault("another text than the one written", expression, parsed->text);
    if (parsed->prefix != testing_support::isPrefixSearch(text))
        fault("the prefix flag does not follow the asterisk rule", expression);

    const QString rebuilt = phonebook::searchFilter(parsed->field, parsed->text);
    try {
        const FilterCondition again = platform::db::parseFilterExpression(rebuilt);
        if (again.field != parsed->field || again.text != parsed->text || again.prefix != parsed->prefix)
            fault("rebuilt with searchFilter it means something else", expression, rebuilt);
    } catch (const platform::Error& e) {
        fault("rebuilt with searchFilter it is refused", expression, e.message());
    }

    checkMatching(*parsed, expression);
    return 0;
}
