#pragma once

#include "platform/db/TableFile.h"
#include "platform/db/TablePath.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace SQLite {
class Database;
}

namespace phonebook {

// The phone book's file format, written down once: an SQLite 3 database
// holding the table `bank` with the text fields num, name, family and "add",
// and an index on the folded value of each searched field
// (platform/db/SearchIndex.h).

// The four fields of an entry, as the program writes them.
inline const QString kNum = QStringLiteral("num");
inline const QString kName = QStringLiteral("name");
inline const QString kFamily = QStringLiteral("family");
inline const QString kAdd = QStringLiteral("add");

// The table, and the file that holds it, found in the working directory.
inline const QString kTable = QStringLiteral("bank");
inline const QString kTableFile = kTable + QStringLiteral(".db");

// Every field, in the order of the file's columns.
const QStringList& fields();
// The fields a search looks in, each with a search index.
const QStringList& searchedFields();
// The field whose search index lists every row id fastest: its values are
// the shortest, so its index is the smallest b-tree that holds every row.
inline const QString& listingField() { return kName; }

// How messages speak of the file. A missing one is followed by
// missingTableHint(): the phone book the menu opens, how to reach it, and the
// command that makes a new one where it was looked for.
const platform::db::FileWording& fileWording();
QString missingTableHint(const QString& path);
// The whole message for a phone book not found at `path`.
QString missingMessage(const QString& path);

// Whether `path` is the menu's phone book in a folder not made yet (the
// menu's first start makes both): a phone book not found, rather than a
// folder that does not exist.
bool menuPhoneBookNotMade(const QString& path);

// The look at `path` before SQLite opens it (platform/db/TablePath.h), with
// the menu's phone book not made yet taken as missing.
platform::db::PathCheck checkPhoneBookPath(const QString& path);

// Opens an existing phone-book file as the program does (read-write, never
// created or altered). Throws platform::Error.
std::unique_ptr<SQLite::Database> openTableFile(const QString& path, platform::db::TableSchema& schema);

// Creates a new, empty phone-book file at `path` (rollback journal), made
// whole beside it and put there in one step (platform/db/NewFile.h). Refuses,
// leaving it untouched, when anything exists at `path`, or came there while
// the file was made. Throws platform::Error.
void createTableFile(const QString& path);

// "1 entry", "2 entries": a count and the word for what was counted.
QString counted(qint64 count, const QString& one, const QString& many);

struct IndexRepair {
    int added = 0;   // were missing
    int rebuilt = 0; // were stale
};

// Adds the search indexes that are missing and builds the stale ones again.
// `table` as the file spells it; the caller holds the transaction.
IndexRepair addSearchIndexes(SQLite::Database& db, const QString& table = kTable);
// The same on the file at `path`, in one transaction. Throws platform::Error.
IndexRepair repairSearchIndexes(const QString& path);

struct TableCheck {
    bool usable = false;     // the program can open the file and save entries in it
    QStringList problems;    // what makes it unusable
    QStringList warnings;    // what the program can live with but a user may not want
    QStringList notes;       // what is worth knowing but harmless
};

// Looks the file over without changing it: opens it read-only, runs SQLite's
// integrity check, looks for the table, its four fields, the types they are
// declared with and its search indexes.
TableCheck checkTableFile(const QString& path);

} // namespace phonebook
