#pragma once

#include <QString>
#include <QStringList>

namespace SQLite {
class Database;
}

namespace platform::db {

// The phone book's file format: an SQLite 3 database holding the table `bank`
// with the text fields num, name, family and "add", and an index on the folded
// value of each searched field (see Collation.h).

inline const QStringList& phoneBookFields()
{
    static const QStringList fields{QStringLiteral("num"), QStringLiteral("name"), QStringLiteral("family"),
                                    QStringLiteral("add")};
    return fields;
}

inline const QStringList& searchedFields()
{
    static const QStringList fields{QStringLiteral("name"), QStringLiteral("family"), QStringLiteral("add")};
    return fields;
}

// Creates a new, empty phone-book file at `path` (write-ahead journal). Refuses,
// leaving it untouched, when anything exists at `path`. Throws platform::Error.
void createTableFile(const QString& path);

// Adds the search indexes that are missing; returns how many were added.
int addSearchIndexes(SQLite::Database& db, const QString& table = QStringLiteral("bank"));

// The name of the search index over one field.
QString searchIndexName(const QString& table, const QString& field);

struct TableCheck {
    bool usable = false;     // the program can open the file and save entries in it
    QStringList problems;    // what makes it unusable
    QStringList notes;       // what is worth knowing but harmless
};

// Looks the file over without changing it: opens it read-only, runs SQLite's
// integrity check and looks for the table and its four fields.
TableCheck checkTableFile(const QString& path, const QString& table = QStringLiteral("bank"));

} // namespace platform::db
