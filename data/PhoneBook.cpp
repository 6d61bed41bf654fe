/*
 * Sets a table's name, wording and listing field for the phone book, and builds equality filters
 * for its searches.
 */
#include "data/PhoneBook.h"

#include "platform/db/Table.h"

namespace phonebook {

void configureTable(platform::db::Table& table)
{
    table.setObjectName(QStringLiteral("Table1"));
    table.setTableName(kTableFile);
    table.setFileWording(fileWording());
    table.setListingField(listingField());
}

QString searchFilter(const QString& field, const QString& text)
{
    QString literal = text;
    // A doubled quote stays inside the literal: family and O'Hara give family='O''Hara'.
    literal.replace(u'\'', QStringLiteral("''"));
    return field + QStringLiteral("='") + literal + u'\'';
}

} // namespace phonebook
