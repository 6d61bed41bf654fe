#include "platform/db/TableFile.h"

#include "platform/Error.h"
#include "platform/db/TablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace platform::db {

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString describeFile(const QString& path)
{
    const QFileInfo info(path);
    return QCoreApplication::translate("TableFile",
        "\"%1\" in %2").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

QString describeEngineError(const SQLite::Exception& error, const QString& path, const FileWording& wording)
{
    const QString file = describeFile(path);
    const QString engine = QString::fromUtf8(error.getErrorStr());
    // The table checks before it writes; this is for a move between the check and the write.
    if (error.getExtendedErrorCode() == SQLITE_READONLY_DBMOVED)
        return QCoreApplication::translate("TableFile",
            "%1 was moved or deleted while the program was running; nothing was written to it")
            .arg(QFileInfo(path).fileName());
    switch (error.getErrorCode() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QCoreApplication::translate("TableFile",
            "%1 is in use by another program and stayed locked for %2 seconds; "
                              "try again when it has finished")
            .arg(file).arg(kBusyTimeoutMs / 1000);
    case SQLITE_NOTADB:
        return QCoreApplication::translate("TableFile",
            "%1 is not a %2: it is damaged or a file of another kind").arg(file, wording.kind);
    case SQLITE_CORRUPT:
        return QCoreApplication::translate("TableFile",
            "%1 is damaged (%2)").arg(file, QString::fromUtf8(error.what()));
    case SQLITE_READONLY:
        return QCoreApplication::translate("TableFile",
            "%1 cannot be changed: the file or its folder is read-only").arg(file);
    case SQLITE_CANTOPEN:
        return QCoreApplication::translate("TableFile",
            "%1 cannot be opened for writing: check the permissions of the file and its folder")
            .arg(file);
    case SQLITE_FULL:
        return QCoreApplication::translate("TableFile", "the disk that holds %1 is full").arg(file);
    case SQLITE_IOERR:
        return QCoreApplication::translate("TableFile",
            "%1 could not be read or written (%2)").arg(file, QString::fromUtf8(error.what()));
    case SQLITE_CONSTRAINT:
        return QCoreApplication::translate("TableFile",
            "%1 refused the change: %2").arg(file, QString::fromUtf8(error.what()));
    default:
        return QStringLiteral("%1: %2 (%3)").arg(file, QString::fromUtf8(error.what()), engine);
    }
}

std::unique_ptr<SQLite::Database> openTableFile(const QString& path, const QString& table,
                                                TableSchema& schema, const FileWording& wording)
{
    const QString file = describeFile(path);
    // Looked at first: SQLite would hang on a named pipe, take a device or an
    // empty file for an empty database and only say it lacks the table, and
    // blame a path too long for it or a missing folder on permissions.
    const PathCheck found = checkTablePath(path, wording);
    switch (found.kind) {
    case PathCheck::Kind::Missing: {
        QString message = QCoreApplication::translate("TableFile", "%1 was not found.").arg(file);
        if (wording.missingHint)
            message += u' ' + wording.missingHint(QFileInfo(path).absoluteFilePath());
        throw Error(message);
    }
    case PathCheck::Kind::Unfit:
    case PathCheck::Kind::Unreachable:
        throw Error(found.problem);
    case PathCheck::Kind::File:
        break;
    }
    if (found.size == 0)
        throw Error(QCoreApplication::translate("TableFile",
            "%1 is empty (0 bytes), not a %2").arg(file, wording.kind));

    std::unique_ptr<SQLite::Database> db;
    try {
        // No create flag: a missing file is an error and stays missing. No
        // mutex either: a table's connection is used by one thread only, and
        // SQLite's locking per call costs a third of a listing's time.
        db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                                kBusyTimeoutMs);
        if (sqlite3_db_readonly(db->getHandle(), "main") == 1)
            throw Error(QCoreApplication::translate("TableFile", "%1 is read-only: %2 could not be changed. "
                                       "Check the permissions of the file")
                            .arg(file, wording.contents));

        SQLite::Statement find(*db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
        find.bind(1, table.toStdString());
        if (!find.executeStep())
            throw Error(QCoreApplication::translate("TableFile", "%1 holds no table named %2").arg(file, table));
        schema.table = QString::fromStdString(find.getColumn(0).getString());

        schema.columns.clear();
        SQLite::Statement columns(*db, "SELECT name FROM pragma_table_info(?)");
        columns.bind(1, schema.table.toStdString());
        while (columns.executeStep())
            schema.columns.append(QString::fromStdString(columns.getColumn(0).getString()));

        try {
            SQLite::Statement probe(*db, "SELECT rowid FROM " + quoteIdentifier(schema.table).toStdString() + " LIMIT 0");
        } catch (const SQLite::Exception&) {
            throw Error(QCoreApplication::translate("TableFile",
                "%1: the table %2 has no row ids, so its records cannot be told apart")
                            .arg(file, schema.table));
        }

        // A posted record must survive a crash or a power loss. FULL alone
        // does not do it for a rollback-journal file: a transaction commits
        // by deleting its journal, and until the folder is synced a power cut
        // can bring the journal back, and with it the rollback of a save
        // already reported. EXTRA syncs the folder after the delete; on a
        // write-ahead-log file it is the same as FULL.
        db->exec("PRAGMA synchronous = EXTRA");
    } catch (const SQLite::Exception& e) {
        throw Error(describeEngineError(e, path, wording));
    }
    return db;
}

} // namespace platform::db
