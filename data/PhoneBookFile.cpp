#include "data/PhoneBookFile.h"

#include "data/PhoneBookPlace.h"
#include "platform/Error.h"
#include "platform/db/NewFile.h"
#include "platform/db/SearchIndex.h"
#include "platform/db/TablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace phonebook {
namespace {

enum class Affinity { Text, Numeric, Integer, Real, Blob };

// What SQLite makes of a declared type: its documented rules, in their order
// ("Determination Of Column Affinity"); the library has no call that says.
Affinity affinityOf(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(u"INT"))
        return Affinity::Integer;
    if (type.contains(u"CHAR") || type.contains(u"CLOB") || type.contains(u"TEXT"))
        return Affinity::Text;
    if (type.contains(u"BLOB") || type.isEmpty())
        return Affinity::Blob;
    if (type.contains(u"REAL") || type.contains(u"FLOA") || type.contains(u"DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

// The warning for a field that stores what looks like a number as a number.
QString numberWarning(const QString& field, const QString& declared)
{
    const QString stored = affinityOf(declared) == Affinity::Real ? QStringLiteral("912345678.0")
                                                                  : QStringLiteral("912345678");
    return QCoreApplication::translate("PhoneBookFile",
        "the field %1 (declared %2) keeps a value that looks like a number as a number: "
                          "0912345678 is stored as %3, its leading zero lost. Declare it TEXT to keep "
                          "what was typed")
        .arg(field, declared, stored);
}

} // namespace

using platform::db::describeEngineError;
using platform::db::describeFile;
using platform::db::IndexState;
using platform::db::PathCheck;
using platform::db::quoteIdentifier;

QString counted(qint64 count, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(QString::number(count), count == 1 ? one : many);
}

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

QString missingTableHint(const QString& path)
{
    // The menu's phone book first, and how to reach it: a phone book made
    // here instead would be one the menu never opens.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    const QString create = QStringLiteral("phonebook-db create \"%1\"").arg(folder);
    if (isMenuPhoneBook(path))
        return QCoreApplication::translate("PhoneBookFile",
                                           "It is the phone book the menu opens, made when Phone Book is first "
                                           "started from the menu. Create it now with: %1")
            .arg(create);
    return QCoreApplication::translate("PhoneBookFile",
                                       "The phone book the menu opens is %1: start Phone Book from the menu, or "
                                       "phonebook in %2; phonebook-db takes it when DIR is left out in a folder "
                                       "without bank.db. Create a new, empty phone book there instead with: %3")
        .arg(QDir::toNativeSeparators(menuPhoneBookFile()), QDir::toNativeSeparators(menuPhoneBookFolder()), create);
}

const platform::db::FileWording& fileWording()
{
    static const platform::db::FileWording wording{
        QCoreApplication::translate("PhoneBookFile", "phone-book table file"),
        QCoreApplication::translate("PhoneBookFile", "the phone book"), missingTableHint};
    return wording;
}

std::unique_ptr<SQLite::Database> openTableFile(const QString& path, platform::db::TableSchema& schema)
{
    if (menuPhoneBookNotMade(path))
        throw platform::Error(missingMessage(path));
    return platform::db::openTableFile(path, kTable, schema, fileWording());
}

bool menuPhoneBookNotMade(const QString& path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return isMenuPhoneBook(path) && !folder.exists() && !folder.isSymLink();
}

QString missingMessage(const QString& path)
{
    return QCoreApplication::translate("PhoneBookFile", "%1 was not found. %2")
        .arg(describeFile(path), missingTableHint(QFileInfo(path).absoluteFilePath()));
}

platform::db::PathCheck checkPhoneBookPath(const QString& path)
{
    if (menuPhoneBookNotMade(path))
        return {platform::db::PathCheck::Kind::Missing, {}};
    return platform::db::checkTablePath(path, fileWording());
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
    const platform::db::PathCheck found = platform::db::checkTablePath(path, fileWording());
    switch (found.kind) {
    case PathCheck::Kind::Missing:
        break;
    case PathCheck::Kind::File:
        throw platform::Error(QCoreApplication::translate("PhoneBookFile",
            "%1 exists already; it was left as it is").arg(describeFile(path)));
    case PathCheck::Kind::Unfit: // something else stands there: it is not touched either
        throw platform::Error(found.problem + QCoreApplication::translate("PhoneBookFile", "; it was left as it is"));
    case PathCheck::Kind::Unreachable:
        throw platform::Error(found.problem);
    }
    // Made whole beside it and put there in one step, only if nothing
    // stands there by then: a file another program made since the look above
    // is theirs, neither written into nor removed, and a program looking
    // meanwhile never finds an empty or half-made bank.db.
    QStringList columns;
    for (const QString& field : fields())
        columns << quoteIdentifier(field) + QStringLiteral(" TEXT");
    const platform::db::Placed placed = platform::db::makeNewTableFile(
        path,
        [&](SQLite::Database& db) {
            // A rollback journal, SQLite's default: with no save under way the
            // file alone holds every entry, so copying bank.db copies the phone
            // book (a write-ahead log would hold the newest entries beside it).
            db.exec("PRAGMA journal_mode = DELETE");
            SQLite::Transaction transaction(db);
            db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(kTable), columns.join(u", ")).toStdString());
            addSearchIndexes(db);
            transaction.commit();
        },
        fileWording());
    if (placed == platform::db::Placed::Taken)
        throw platform::Error(QCoreApplication::translate("PhoneBookFile",
            "%1 exists already; it was left as it is").arg(describeFile(path)));
}

TableCheck checkTableFile(const QString& path)
{
    TableCheck check;
    const QString file = describeFile(path);
    // Looked at before SQLite opens it, which would wait for ever on a named pipe.
    const PathCheck found = checkPhoneBookPath(path);
    switch (found.kind) {
    case PathCheck::Kind::Missing:
        check.problems << missingMessage(path);
        return check;
    case PathCheck::Kind::Unfit:
    case PathCheck::Kind::Unreachable:
        check.problems << found.problem;
        return check;
    case PathCheck::Kind::File:
        break;
    }
    if (found.size == 0) {
        check.problems << QCoreApplication::translate("PhoneBookFile",
            "%1 is empty (0 bytes), not a %2").arg(file, fileWording().kind);
        return check;
    }
    // The program opens the file for writing, and every save writes a journal.
    const QString unsaveable = platform::db::saveProblem(path);
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, platform::db::kBusyTimeoutMs);
        SQLite::Statement integrity(db, "PRAGMA integrity_check");
        while (integrity.executeStep()) {
            const QString line = QString::fromStdString(integrity.getColumn(0).getString());
            if (line != u"ok")
                check.problems << QCoreApplication::translate("PhoneBookFile", "integrity: %1").arg(line);
        }

        SQLite::Statement find(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
        find.bind(1, kTable.toStdString());
        if (!find.executeStep()) {
            check.problems << QCoreApplication::translate("PhoneBookFile",
                "%1 holds no table named %2").arg(file, kTable);
            return check;
        }
        const QString actual = QString::fromStdString(find.getColumn(0).getString());

        QStringList columns;
        QStringList types;
        SQLite::Statement info(db, "SELECT name, type FROM pragma_table_info(?)");
        info.bind(1, actual.toStdString());
        while (info.executeStep()) {
            columns << QString::fromStdString(info.getColumn(0).getString());
            types << QString::fromStdString(info.getColumn(1).getString());
        }
        for (const QString& field : fields()) {
            qsizetype at = 0;
            while (at < columns.size() && columns[at].compare(field, Qt::CaseInsensitive) != 0)
                ++at;
            if (at == columns.size()) {
                check.problems << QCoreApplication::translate("PhoneBookFile",
                    "the table %1 has no field %2").arg(actual, field);
                continue;
            }
            const Affinity affinity = affinityOf(types[at]);
            if (affinity == Affinity::Integer || affinity == Affinity::Real || affinity == Affinity::Numeric)
                check.warnings << numberWarning(columns[at], types[at]);
        }

        SQLite::Statement count(db, "SELECT count(*) FROM " + quoteIdentifier(actual).toStdString());
        count.executeStep();
        check.notes << counted(count.getColumn(0).getInt64(), QCoreApplication::translate("PhoneBookFile",
            "entry"), QCoreApplication::translate("PhoneBookFile", "entries"));

        for (const QString& field : searchedFields()) {
            switch (platform::db::searchIndexState(db, actual, field)) {
            case IndexState::Current:
                break;
            case IndexState::Missing:
                check.notes << QCoreApplication::translate("PhoneBookFile",
                    "no search index on %1: searches by it read the whole table "
                                              "(add the indexes with: phonebook-db index)")
                                   .arg(field);
                break;
            case IndexState::Stale:
                check.notes << QCoreApplication::translate("PhoneBookFile",
                    "the search index on %1 is stale (not built on the folding "
                                              "searches use): searches by it read the whole table "
                                              "(rebuild it with: phonebook-db index)")
                                   .arg(field);
                break;
            }
        }
    } catch (const SQLite::Exception& e) {
        // Where the file cannot be saved into, SQLite's own reading of that
        // (it could not open the file's journal) would say the same again.
        const int code = e.getErrorCode() & 0xff;
        if (unsaveable.isEmpty() || (code != SQLITE_READONLY && code != SQLITE_CANTOPEN))
            check.problems << describeEngineError(e, path, fileWording());
    }
    if (!unsaveable.isEmpty())
        check.problems << unsaveable;
    check.usable = check.problems.isEmpty();
    return check;
}

} // namespace phonebook
