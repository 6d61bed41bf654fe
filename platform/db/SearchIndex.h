#pragma once

#include <QString>

namespace SQLite {
class Database;
}

namespace platform::db {

// A search index serves the searches by one field: it is built on the field's
// folded value, on exactly the expression the searches compare (Collation.h),
// and named <table>_<field>_folded. An index of that name built any other way
// (an older folding, a partial or hand-made index) is stale: SQLite would not
// use it for a search anyway, the table does not use it for anything else, and
// ensureSearchIndex builds it again.
QString searchIndexName(const QString& table, const QString& field);

// The statement that builds the index, letter for letter as SQLite keeps it
// in sqlite_schema.sql: what tells a current index from a stale one.
QString searchIndexSql(const QString& table, const QString& field);

enum class IndexState { Missing, Current, Stale };

// `table` as the file spells it, `field` as the program does.
IndexState searchIndexState(SQLite::Database& db, const QString& table, const QString& field);

// Builds the index when it is missing, or drops and builds it again when it is
// stale; returns the state it found. The caller holds the transaction.
IndexState ensureSearchIndex(SQLite::Database& db, const QString& table, const QString& field);

} // namespace platform::db
