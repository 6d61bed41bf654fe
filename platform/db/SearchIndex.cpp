/*
 * Decides whether a field's search index can be used by comparing the CREATE INDEX text stored in
 * the file with the text generated here, and rebuilds the index when they differ. Check and build
 * share the same name and text functions, so they agree.
 */
#include "platform/db/SearchIndex.h"

#include "platform/db/Collation.h"
#include "platform/db/TableFile.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace platform::db {

QString searchIndexName(const QString& table, const QString& field)
{
    return table + u'_' + field + QStringLiteral("_folded");
}

QString searchIndexSql(const QString& table, const QString& field)
{
    // One arg() call fills all three places in a single pass, so a table name containing "%3" is
    // not substituted again.
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(quoteIdentifier(searchIndexName(table, field)), quoteIdentifier(table),
             QString::fromStdString(foldedSqlExpression(quoteIdentifier(field))));
}

IndexState searchIndexState(SQLite::Database& db, const QString& table, const QString& field)
{
    SQLite::Statement find(db, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?");
    find.bind(1, searchIndexName(table, field).toStdString());
    if (!find.executeStep())
        return IndexState::Missing;
    const SQLite::Column sql = find.getColumn(0);
    return !sql.isNull() && QString::fromStdString(sql.getString()) == searchIndexSql(table, field)
               ? IndexState::Current
               : IndexState::Stale;
}

IndexState ensureSearchIndex(SQLite::Database& db, const QString& table, const QString& field)
{
    const IndexState state = searchIndexState(db, table, field);
    if (state == IndexState::Current)
        return state;
    // CREATE INDEX fails on a name already taken, so the stale one goes first. The SELECT in
    // searchIndexState() is finalized by now; left open, it would block the drop.
    if (state == IndexState::Stale)
        db.exec("DROP INDEX " + quoteIdentifier(searchIndexName(table, field)).toStdString());
    db.exec(searchIndexSql(table, field).toStdString());
    return state;
}

} // namespace platform::db
