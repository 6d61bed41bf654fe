#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace SQLite {
class Database;
}

namespace phonebook::contacts {

// The phone-book file as import, export and backup use it: its connection,
// and the table and the four fields as the file spells them, quoted for SQL.
struct ContactsTable {
    std::unique_ptr<SQLite::Database> db;
    QString path;
    QString table;      // as the file spells it
    QStringList columns; // every column, as the file spells them
    std::string quotedTable;
    std::string quotedFields; // num, name, family, add, quoted, comma-separated

    // The column (as the file spells it) a filter's field names, without
    // regard to case; empty when there is none.
    QString columnNamed(const QString& field) const;
};

// Opens DIR/bank.db for writing, as the program does. Throws platform::Error.
ContactsTable openForWriting(const QString& path);
// Opens it for reading only: a read-only file can still be exported and
// backed up. Throws platform::Error.
ContactsTable openForReading(const QString& path);

} // namespace phonebook::contacts
