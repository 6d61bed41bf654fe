#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace testing_support {

// One phone-book entry as the tests write and read it: the four fields in
// table order. A braced list {num, name, family, add} makes one.
struct Entry {
    QString num, name, family, add;
    bool operator==(const Entry&) const = default;
};

// Entries for a failure message: [num|name|family|add] each, long addresses
// cut to their first 40 characters.
inline QString describe(const std::vector<Entry>& entries)
{
    QStringList lines;
    for (const Entry& e : entries)
        lines << QStringLiteral("[%1|%2|%3|%4]").arg(e.num, e.name, e.family, e.add.left(40));
    return lines.join(u' ');
}

} // namespace testing_support
