#include "data/PhoneBookFile.h"

#include "platform/Error.h"
#include "platform/db/SearchIndex.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace phonebook {

using platform::db::describeEngineError;
using platform::db::describeFile;
using platform::db::IndexState;
using platform::db::quoteIdentifier;

const QStringList& fields()
{
    static const QStringList all{kNum, kName, kFamily, kAdd};
    return all;
}

const QStringList& searchedFields()
{
    static const QStringList searched{kName, kFamily, kAdd};
    return searched;
}

const platform::db::FileWording& fileWording()
{
    static const platform::db::FileWording wording{
        QStringLiteral("phone-book table file"), QStringLiteral("the phone book"),
        QStringLiteral("Create an empty phone book there with: phonebook-db create \"%1\"")};
    return wording;
}

std::unique_ptr<SQLite::Database> openTableFile(const QString& path, platform::db::TableSchema& schema)
{
    return platform::db::openTableFile(path, kTable, schema, fileWording());
}

IndexRepair addSearchIndexes(SQLite::Database& db, const QString& table)
{
    IndexRepair repair;
    for (const QString& field : searchedFields()) {
        const IndexState found = platform::db::ensureSearchIndex(db, table, field);
        if (found == IndexState::Missing)
            ++repair.added;
        else if (found == IndexState::Stale)
            ++repair.rebuilt;
    }
    return repair;
}

IndexRepair repairSearchIndexes(const QString& path)
{
    platform::db::TableSchema schema;
    auto db = openTableFile(path, schema);
    try {
        SQLite::Transaction transaction(*db);
        const IndexRepair repair = addSearchIndexes(*db, schema.table);
        transaction.commit();
        return repair;
    } catch (const SQLite::Exception& e) {
        throw platform::Error(describeEngineError(e, path, fileWording()));
    }
}

void createTableFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw platform::Error(QStringLiteral("%1 exists already; it was left as it is").arg(describeFile(path)));
    QStringList columns;
    for (const QString& field : fields())
        columns << quoteIdentifier(field) + QStringLiteral(" TEXT");
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                            platform::db::kBusyTimeoutMs);
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("PRAGMA synchronous = FULL");
        SQLite::Transaction transaction(db);
        db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(kTable), columns.join(u", ")).toStdString());
        addSearchIndexes(db);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        const QString message = describeEngineError(e, path, fileWording());
        QFile::remove(path);
        throw platform::Error(message);
    }
}

TableCheck checkTableFile(const QString& path)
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
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, platform::db::kBusyTimeoutMs);
        SQLite::Statement integrity(db, "PRAGMA integrity_check");
        while (integrity.executeStep()) {
            const QString line = QString::fromStdString(integrity.getColumn(0).getString());
            if (line != u"ok")
                check.problems << QStringLiteral("integrity: %1").arg(line);
        }

        SQLite::Statement find(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
        find.bind(1, kTable.toStdString());
        if (!find.executeStep()) {
            check.problems << QStringLiteral("%1 holds no table named %2").arg(file, kTable);
            return check;
        }
        const QString actual = QString::fromStdString(find.getColumn(0).getString());

        QStringList columns;
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, actual.toStdString());
        while (info.executeStep())
            columns << QString::fromStdString(info.getColumn(0).getString());
        for (const QString& field : fields()) {
            if (!columns.contains(field, Qt::CaseInsensitive))
                check.problems << QStringLiteral("the table %1 has no field %2").arg(actual, field);
        }

        SQLite::Statement count(db, "SELECT count(*) FROM " + quoteIdentifier(actual).toStdString());
        count.executeStep();
        check.notes << QStringLiteral("%1 entries").arg(count.getColumn(0).getInt64());

        for (const QString& field : searchedFields()) {
            switch (platform::db::searchIndexState(db, actual, field)) {
            case IndexState::Current:
                break;
            case IndexState::Missing:
                check.notes << QStringLiteral("no search index on %1: searches by it read the whole table "
                                              "(add the indexes with: phonebook-db index)")
                                   .arg(field);
                break;
            case IndexState::Stale:
                check.notes << QStringLiteral("the search index on %1 is stale (not built on the folding "
                                              "searches use): searches by it read the whole table "
                                              "(rebuild it with: phonebook-db index)")
                                   .arg(field);
                break;
            }
        }
    } catch (const SQLite::Exception& e) {
        check.problems << describeEngineError(e, path, fileWording());
    }
    check.usable = check.problems.isEmpty();
    return check;
}

} // namespace phonebook
