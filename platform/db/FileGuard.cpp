#include "platform/db/FileGuard.h"

#include "platform/db/CheckTurn.h"
#include "platform/db/Statements.h"
#include "platform/db/TableFile.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace platform::db {

void FileGuard::watch(const QString& path)
{
    path_ = path;
    names_.watch(path.toStdString());
}

void FileGuard::attach(sqlite3* db, Statements& statements, const std::string& table)
{
    db_ = db;
    statements_ = &statements;
    deletes_.attach(db, table);
    checkedIn_ = CheckTurn::current();
}

void FileGuard::stop()
{
    deletes_.detach();
    checkedIn_ = 0;
    names_.stop();
    statements_ = nullptr;
    db_ = nullptr;
}

FileGuard::Place FileGuard::place() const
{
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return Place::Unknown;
    return moved == 0 ? Place::InPlace : Place::Moved;
}

bool FileGuard::inPlace()
{
    if (place() == Place::Moved)
        return false;
    checkedIn_ = CheckTurn::current();
    return true;
}

bool FileGuard::inPlaceForRead()
{
    const std::uint64_t turn = CheckTurn::current();
    if (turn != 0 && turn == checkedIn_)
        return true;
    if (names_.quiet()) {
        checkedIn_ = turn;
        return true;
    }
    names_.watch(path_.toStdString());
    return inPlace();
}

void FileGuard::emptyLeftLog()
{
    // The log is cut through the handle SQLite has open, which is the log
    // whatever now has its name. On a rollback-journal file there is no log
    // and this does nothing.
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    {
        Run journal(statements_->get("PRAGMA journal_mode"));
        const unsigned char* mode = journal.step() == SQLITE_ROW ? sqlite3_column_text(*journal, 0) : nullptr;
        if (!mode || std::string(reinterpret_cast<const char*>(mode)) != "wal")
            return;
    }
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return;
    log->pMethods->xTruncate(log, 0);
    log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

void FileGuard::copyLogIntoFile()
{
    // A file with a write-ahead log holds a save in the log: copied into the
    // file itself now, the file alone holds every entry whenever no save is
    // under way, and a copy of it is the whole table. Passive: it never waits
    // for another program's readers (one reading an older state keeps what
    // it needs in the log until a later save). The save is safe in the log
    // already, so a copy that fails loses nothing and is not reported. On a
    // rollback-journal file it does nothing.
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

QString FileGuard::deletedReport(int count) const
{
    return QCoreApplication::translate("FileGuard",
        "%1: the entry was saved, but to make room for it the table's own rules "
                          "(a REPLACE conflict clause or a trigger) deleted %2 other %3")
        .arg(describeFile(path_), QString::number(count),
             count == 1 ? QCoreApplication::translate("FileGuard",
                 "entry") : QCoreApplication::translate("FileGuard", "entries"));
}

} // namespace platform::db
