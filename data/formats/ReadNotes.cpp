/*
 * Counts the lines handed to it but remembers only the first kShown, then puts them into a
 * bracketed phrase that ends with how many more there were.
 */
#include "data/formats/ReadNotes.h"

#include <QStringList>

namespace phonebook::contacts {

void LineList::add(int line)
{
    ++count;
    if (first.size() < kShown)
        first.append(line);
}

QString LineList::text() const
{
    QStringList lines;
    for (int line : first)
        lines.append(QString::number(line));
    QString out = QStringLiteral("(%1 %2").arg(QLatin1String(count == 1 ? "line" : "lines"), lines.join(u", "));
    if (count > first.size())
        out += QStringLiteral(" and %1 more").arg(count - first.size());
    return out + u')';
}

} // namespace phonebook::contacts
