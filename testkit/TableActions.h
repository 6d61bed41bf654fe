#pragma once

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "testkit/Entry.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace testing_support {

// The text of the error `action` raises; empty when it raises none.
inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return QString();
}

// The add window's save, step for step, on the table itself: open (nothing
// when open), append, the four fields in order, post. `E` is any entry with
// num, name, family and add; a braced list is an Entry.
template <typename E = Entry>
void saveEntry(platform::db::Table& table, const E& e)
{
    table.open();
    table.append();
    table.setFieldValue(phonebook::kNum, e.num);
    table.setFieldValue(phonebook::kName, e.name);
    table.setFieldValue(phonebook::kFamily, e.family);
    table.setFieldValue(phonebook::kAdd, e.add);
    table.post();
}

// What the table shows in `field`, row by row.
inline QStringList columnValues(const platform::db::Table& table, const QString& field)
{
    QStringList values;
    const int index = table.fieldIndex(field);
    for (int row = 0; row < table.recordCount(); ++row)
        values << table.value(row, index);
    return values;
}

} // namespace testing_support
