#pragma once

#include "data/PhoneBookFile.h"

#include <QString>

namespace platform::db {
class Table;
}

namespace phonebook {

// Sets up the table the main window owns: named "Table1" (its errors read
// "Table1: ..."), over "bank.db" in the phone book's format (PhoneBookFile.h),
// closed, no filter.
void configureTable(platform::db::Table& table);

// The filter a search by one field sets: the field, "=", and the text as a
// quoted literal with every single quote doubled, e.g.  name='O''Brien'.
QString searchFilter(const QString& field, const QString& text);

} // namespace phonebook
