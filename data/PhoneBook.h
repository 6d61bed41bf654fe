#pragma once

#include <QString>

namespace platform::db {
class Table;
}

namespace phonebook {

// The four fields of an entry, as the program writes them.
inline const QString kNum = QStringLiteral("num");
inline const QString kName = QStringLiteral("name");
inline const QString kFamily = QStringLiteral("family");
inline const QString kAdd = QStringLiteral("add");

// The phone book's table file, found in the working directory.
inline const QString kTableFile = QStringLiteral("bank.db");

// Sets up the table the main window owns: named "Table1" (its errors read
// "Table1: ..."), over "bank.db", closed, no filter.
void configureTable(platform::db::Table& table);

// The filter a search by one field sets: the field, "=", and the text as a
// quoted literal with every single quote doubled, e.g.  name='O''Brien'.
QString searchFilter(const QString& field, const QString& text);

} // namespace phonebook
