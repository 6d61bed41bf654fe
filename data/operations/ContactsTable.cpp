#include "data/operations/ContactsTable.h"

#include "data/PhoneBookFile.h"
#include "platform/Error.h"
#include "platform/db/TableFile.h"
#include "platform/db/TablePath.h"

#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace phonebook::contacts {
namespace {

void findFields(ContactsTable& t)
{
    QStringList quoted;
    for (const QString& field : {kNum, kName, kFamily, kAdd}) {
        const QString column = t.columnNamed(field);
        if (column.isEmpty())
            throw platform::Error(QStringLiteral("%1 has no field %2").arg(platform::db::describeFile(t.path), field));
        quoted.append(platform::db::quoteIdentifier(column));
    }
    t.quotedTable = platform::db::quoteIdentifier(t.table).toStdString();
    t.quotedFields = quoted.join(u',').toStdString();
}

} // namespace

QString ContactsTable::columnNamed(const QString& field) const
{
    for (const QString& column : columns)
        if (column.compare(field, Qt::CaseInsensitive) == 0)
            return column;
    return {};
}

ContactsTable openForWriting(const QString& path)
{
    ContactsTable t;
    t.path = path;
    platform::db::TableSchema schema;
    t.db = phonebook::openTableFile(path, schema);
    t.table = schema.table;
    t.columns = schema.columns;
    findFields(t);
    return t;
}

ContactsTable openForReading(const QString& path)
{
    ContactsTable t;
    t.path = path;
    const QString file = platform::db::describeFile(path);
    const QFileInfo info(path);
    // The same checks as the program's own opening, without asking to write:
    // a named pipe would hold SQLite for ever, a device pass for an empty file.
    const platform::db::PathCheck found = checkPhoneBookPath(path);
    switch (found.kind) {
    case platform::db::PathCheck::Kind::Missing:
        throw platform::Error(missingMessage(path));
    case platform::db::PathCheck::Kind::Unfit:
    case platform::db::PathCheck::Kind::Unreachable:
        throw platform::Error(found.problem);
    case platform::db::PathCheck::Kind::File:
        break;
    }
    if (found.size == 0)
        throw platform::Error(QStringLiteral("%1 is empty (0 bytes), not a phone-book table file").arg(file));
    try {
        // Only read, but through a read-write connection where the file and
        // its folder allow one: a read-only connection cannot take away the
        // write-ahead log and its index when it closes, and would leave them
        // lying beside the file.
        const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
        t.db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                  writable ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY,
                                                  platform::db::kBusyTimeoutMs);
        SQLite::Statement find(*t.db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
        find.bind(1, kTable.toStdString());
        if (!find.executeStep())
            throw platform::Error(QStringLiteral("%1 holds no table named %2").arg(file, kTable));
        t.table = QString::fromStdString(find.getColumn(0).getString());
        SQLite::Statement columns(*t.db, "SELECT name FROM pragma_table_info(?)");
        columns.bind(1, t.table.toStdString());
        while (columns.executeStep())
            t.columns.append(QString::fromStdString(columns.getColumn(0).getString()));
    } catch (const SQLite::Exception& e) {
        throw platform::Error(platform::db::describeEngineError(e, path, fileWording()));
    }
    findFields(t);
    return t;
}

} // namespace phonebook::contacts
