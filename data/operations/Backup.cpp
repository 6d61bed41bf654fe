#include "data/operations/Backup.h"

#include "data/operations/ContactsTable.h"
#include "data/operations/OutputFile.h"
#include "data/PhoneBookFile.h"
#include "platform/Error.h"
#include "platform/db/DescriptorDatabase.h"
#include "platform/db/TableFile.h"

#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace phonebook::contacts {
namespace {

// Pages copied per step: between two steps the progress is shown.
constexpr int kPagesPerStep = 1024;

// A backup from one connection to another, finished however the copy ends: a
// backup left open holds both connections, and neither could close.
class BackupRun {
public:
    BackupRun(sqlite3* target, sqlite3* source) : backup_(sqlite3_backup_init(target, "main", source, "main"))
    {
        if (!backup_)
            throw SQLite::Exception(target, sqlite3_errcode(target));
    }
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;
    ~BackupRun() { finish(); }
    sqlite3_backup* handle() const { return backup_; }
    void finish()
    {
        if (backup_)
            sqlite3_backup_finish(backup_);
        backup_ = nullptr;
    }

private:
    sqlite3_backup* backup_;
};

} // namespace

qint64 backupTable(const QString& sourcePath, const QString& targetPath, bool replace, const Progress& progress)
{
    // Refuses the phone book, what is beside it and links before anything is read.
    OutputFile out(targetPath, sourcePath, replace, 0600);
    // Checks the source is a phone book, and keeps it open for the copy.
    ContactsTable source = openForReading(sourcePath);

    qint64 pages = 0;
    qint64 entries = 0;
    try {
        {
            // One read transaction on the source for the whole copy, so the
            // backup copies the file as it was at one moment. Without it each
            // step reads on its own, a commit by another program between two
            // steps makes the backup start over, and a writer saving without
            // a pause would keep it from ever finishing. With a write-ahead
            // log writers go on meanwhile (they add to the log, which the
            // copy does not read); with a rollback journal they wait for the
            // copy, as for any reader, and the steps only show the progress.
            SQLite::Transaction reading(*source.db);
            source.db->execAndGet("SELECT count(*) FROM sqlite_schema");
            // The copy has no name until it is whole; its journal and log are in memory.
            platform::db::DescriptorDatabase copy(out.descriptor());
            // Made after the copy's connection, so it is finished before that
            // closes, and before the source closes, whatever throws meanwhile.
            BackupRun run(copy.handle(), source.db->getHandle());
            sqlite3_backup* const backup = run.handle();
            int rc;
            int waited = 0;
            while ((rc = sqlite3_backup_step(backup, kPagesPerStep)) != SQLITE_DONE) {
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    // A file is held by another program: wait as the program would, no longer.
                    if (waited >= platform::db::kBusyTimeoutMs)
                        break;
                    QThread::msleep(20);
                    waited += 20;
                    continue;
                }
                if (rc != SQLITE_OK)
                    break;
                waited = 0;
                if (progress)
                    progress(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup),
                             sqlite3_backup_pagecount(backup));
            }
            pages = sqlite3_backup_pagecount(backup);
            run.finish();
            if (rc != SQLITE_DONE)
                throw SQLite::Exception(copy.handle(), rc);
            if (progress)
                progress(pages, pages);
            // The copy keeps the source's journal mode; the backup has synced it.
            // Reading it back shows it is a phone book the program can open.
            sqlite3_stmt* count = nullptr;
            const std::string sql = "SELECT count(*) FROM " + source.quotedTable;
            rc = sqlite3_prepare_v2(copy.handle(), sql.c_str(), -1, &count, nullptr);
            if (rc == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
                entries = sqlite3_column_int64(count, 0);
            else
                rc = sqlite3_errcode(copy.handle());
            sqlite3_finalize(count);
            if (rc != SQLITE_OK)
                throw SQLite::Exception(copy.handle(), rc);
        }
        out.commit();
    } catch (const SQLite::Exception& e) {
        // Busy means a writer kept the phone book locked; anything else went
        // wrong with the copy.
        const int code = e.getErrorCode() & 0xff;
        const bool source = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        throw platform::Error(platform::db::describeEngineError(e, source ? sourcePath : targetPath, fileWording()));
    }
    return entries;
}

} // namespace phonebook::contacts
