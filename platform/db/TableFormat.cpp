/*
 * Creates empty phone-book databases, adds the folded search indexes to a table and inspects an
 * existing file. Creation and later additions run the same index code, and the check looks an
 * index up by the same composed name. Creation turns an engine error into a thrown Error and the
 * check lists it as a problem, while adding indexes on its own lets it through to the caller.
 */
#include "platform/db/TableFormat.h"

#include "platform/Error.h"
#include "platform/db/Collation.h"
#include "platform/db/TableFile.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace platform::db {

// For table bank and field name this gives bank_name_folded. Indexes are recognised by this name
// alone, so with another pattern those already in a file would count as missing and be built a
// second time.
QString searchIndexName(const QString& table, const QString& field)
{
    return table + u'_' + field + QStringLiteral("_folded");
}

int addSearchIndexes(SQLite::Database& db, const QString& table)
{
    int added = 0;
    for (const QString& field : searchedFields()) {
        const QString name = searchIndexName(table, field);
        SQLite::Statement exists(db, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?");
        exists.bind(1, name.toStdString());
        if (exists.executeStep())
            continue;
        // Identifiers cannot be bound as parameters, so they go into the text quoted. SQLite uses
        // an index on an expression only for queries that contain the same expression.
        db.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                    .arg(quoteIdentifier(name), quoteIdentifier(table),
                         foldedSqlExpression(quoteIdentifier(field)))
                    .toStdString());
        ++added;
    }
    return added;
}

void createTableFile(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; without the second test SQLite would
    // create the database at the place the link names.
    if (info.exists() || info.isSymLink())
        throw Error(QStringLiteral("%1 exists already; it was left as it is").arg(describeFile(path)));
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
        // SQLite cannot switch to WAL inside a transaction, so this comes before the one below.
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("PRAGMA synchronous = FULL");
        SQLite::Transaction transaction(db);
        db.exec(R"(CREATE TABLE bank (num TEXT, name TEXT, family TEXT, "add" TEXT))");
        addSearchIndexes(db);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        const QString message = describeEngineError(e, path);
        // Unwinding has rolled back and closed the database by now, so the half-made file can go
        // and a new attempt finds the path free.
        QFile::remove(path);
        throw Error(message);
    }
}

TableCheck checkTableFile(const QString& path, const QString& table)
{
    TableCheck check;
    const QFileInfo info(path);
    const QString file = describeFile(path);
    if (!info.exists()) {
        check.problems << QStringLiteral("%1 does not exist").arg(file);
        return check;
    }
    if (info.isDir()) {
        check.problems << QStringLiteral("%1 is a folder, not a table file").arg(file);
        return check;
    }
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
        SQLite::Statement integrity(db, "PRAGMA integrity_check");
        // A sound file yields the single row "ok", a damaged one a row for each fault found.
        while (integrity.executeStep()) {
            const QString line = QString::fromStdString(integrity.getColumn(0).getString());
            if (line != u"ok")
                check.problems << QStringLiteral("integrity: %1").arg(line);
        }

        SQLite::Statement find(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
        find.bind(1, table.toStdString());
        if (!find.executeStep()) {
            check.problems << QStringLiteral("%1 holds no table named %2").arg(file, table);
            return check;
        }
        // The search ignores case, so the file may say Bank where bank was asked for; what follows
        // uses the file's spelling.
        const QString actual = QString::fromStdString(find.getColumn(0).getString());

        QStringList columns;
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, actual.toStdString());
        while (info.executeStep())
            columns << QString::fromStdString(info.getColumn(0).getString());
        for (const QString& field : phoneBookFields()) {
            if (!columns.contains(field, Qt::CaseInsensitive))
                check.problems << QStringLiteral("the table %1 has no field %2").arg(actual, field);
        }

        SQLite::Statement count(db, "SELECT count(*) FROM " + quoteIdentifier(actual).toStdString());
        count.executeStep();
        check.notes << QStringLiteral("%1 entries").arg(count.getColumn(0).getInt64());

        for (const QString& field : searchedFields()) {
            SQLite::Statement index(db, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?");
            index.bind(1, searchIndexName(actual, field).toStdString());
            if (!index.executeStep())
                check.notes << QStringLiteral("no search index on %1: searches by it read the whole table "
                                              "(add the indexes with: phonebook-db index)")
                                   .arg(field);
        }
    } catch (const SQLite::Exception& e) {
        check.problems << describeEngineError(e, path);
    }
    // Notes do not count here: a file without search indexes is still usable.
    check.usable = check.problems.isEmpty();
    return check;
}

} // namespace platform::db
