#include "platform/db/RowCheck.h"

#include <QMetaObject>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace platform::db {
namespace {

// Up to this many rows gone or come are told one by one, more by the rows
// as a whole.
constexpr std::size_t kFewChanges = 64;

// A connection of the check's own, closed however the check ends.
struct Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* listing = nullptr;
    ~Connection()
    {
        sqlite3_finalize(listing);
        sqlite3_close(db);
    }
};

struct Waiting {
    const std::atomic<bool>* cancelled;
    int busyMs;
};

// A locked file is waited for as the table's own connection waits, but
// a stopped check stops waiting at once.
int waitWhileBusy(void* context, int tries)
{
    const auto* waiting = static_cast<const Waiting*>(context);
    if (waiting->cancelled->load() || tries >= waiting->busyMs)
        return 0;
    sqlite3_sleep(1);
    return 1;
}

int interruptWhenCancelled(void* context)
{
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

bool bindAll(sqlite3_stmt* statement, const std::vector<std::string>& params)
{
    for (std::size_t i = 0; i < params.size(); ++i)
        if (sqlite3_bind_text(statement, int(i) + 1, params[i].data(), int(params[i].size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            return false;
    return true;
}

} // namespace

bool RowCheck::start(const std::string& path, const std::string& from, const RowIdList& expected, int busyMs,
                     Report report)
{
    stop();
    if (!RowIdBits::fits(expected))
        return false;
    auto job = std::make_shared<Job>();
    job->path = path;
    job->from = from;
    job->busyMs = busyMs;
    // A copy of the list, made into bits on the check's thread: a few
    // kilobytes where the ids run on (as SQLite hands them out), where the
    // bits of ten million rows take 15 ms to make on the thread that paints.
    job->expectedList = expected;
    job->stamp = expected.stamp();
    launch(std::move(job), std::move(report));
    return true;
}

void RowCheck::list(const std::string& path, const std::string& from, std::vector<std::string> params,
                    std::int64_t limit, int busyMs, Report report)
{
    stop();
    auto job = std::make_shared<Job>();
    job->path = path;
    job->from = from;
    job->params = std::move(params);
    job->busyMs = busyMs;
    job->expected = RowIdBits(std::max<std::int64_t>(limit, 0));
    job->listing = true;
    launch(std::move(job), std::move(report));
}

void RowCheck::launch(std::shared_ptr<Job> job, Report report)
{
    job_ = job;
    report_ = std::move(report);
    const std::uint64_t number = ++jobs_;
    pending_ = true;
    thread_ = std::thread([this, job, number] {
        std::optional<Outcome> outcome;
        try {
            outcome = run(*job);
        } catch (const std::exception&) { // out of memory: nothing may leave this thread
            outcome = Outcome{job->stamp, std::nullopt};
            outcome->listing = job->listing;
        }
        if (!outcome) {
            // The rows hold, or the check was stopped (then stop() clears
            // this itself, and a check started after waits for this thread).
            if (!job->cancelled.load())
                pending_ = false;
            return;
        }
        // The receiver lives as long as this object, whose stop() waits for
        // this thread: it cannot go while the report is posted. A report
        // posted and not yet delivered when it goes is dropped with it.
        job->outcome = std::make_shared<Outcome>(std::move(*outcome));
        QMetaObject::invokeMethod(
            &receiver_, [this, number] { deliver(number); }, Qt::QueuedConnection);
    });
}

std::optional<RowCheck::Outcome> RowCheck::wait()
{
    if (!job_)
        return std::nullopt;
    if (thread_.joinable())
        thread_.join();
    std::shared_ptr<Outcome> outcome = std::move(job_->outcome);
    job_.reset();
    ++jobs_; // its report is dropped
    pending_ = false;
    report_ = nullptr;
    if (!outcome)
        return std::nullopt;
    return std::move(*outcome);
}

void RowCheck::stop()
{
    if (job_)
        job_->cancelled = true;
    if (thread_.joinable())
        thread_.join();
    job_.reset();
    ++jobs_; // whatever the check posted is dropped
    pending_ = false;
}

void RowCheck::deliver(std::uint64_t number)
{
    if (number != jobs_)
        return;
    if (thread_.joinable())
        thread_.join(); // done: it posted this as its last step
    std::shared_ptr<Outcome> outcome = std::move(job_->outcome);
    job_.reset();
    pending_ = false;
    Report report = std::move(report_);
    if (outcome && report)
        report(std::move(*outcome));
}

std::optional<RowCheck::Outcome> RowCheck::run(Job& job)
{
    Outcome failed{job.stamp, std::nullopt};
    failed.listing = job.listing;
    if (job.expectedList) {
        std::optional<RowIdBits> bits = RowIdBits::of(*job.expectedList);
        job.expectedList.reset();
        if (!bits)
            return failed;
        job.expected = std::move(*bits);
    }
    // What the connection's functions and handlers point to outlives it.
    RowIdBits found(job.expected.limit());
    RowIdBits* marks = nullptr;
    std::vector<std::int64_t>* collected = nullptr;
    Waiting waiting{&job.cancelled, job.busyMs};
    Connection c;
    if (sqlite3_open_v2(job.path.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return job.cancelled ? std::nullopt : std::optional<Outcome>(failed);
    sqlite3_busy_handler(c.db, waitWhileBusy, &waiting);
    sqlite3_progress_handler(c.db, 1000, interruptWhenCancelled, &job.cancelled);
    // Each page is read once: a small cache does (the default's 2 MB would
    // be the whole program's for as long as the check runs).
    sqlite3_exec(c.db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);

    // The ids as bits first: most often they are the list's, and nothing
    // else is needed.
    if (registerRowIdMarker(c.db, &marks) != SQLITE_OK || registerRowIdCollector(c.db, &collected) != SQLITE_OK)
        return failed;
    const std::string markSql = std::string("SELECT ") + kRowIdMarker + "(rowid)" + job.from;
    if (sqlite3_prepare_v2(c.db, markSql.c_str(), int(markSql.size()), &c.listing, nullptr) != SQLITE_OK ||
        !bindAll(c.listing, job.params))
        return job.cancelled ? std::nullopt : std::optional<Outcome>(failed);
    int rc = SQLITE_DONE;
    if (job.listing) {
        // A listing's ids go into a list until they take the room of the
        // bits, then into the bits: a table of sparse ids costs no more
        // than its ids, one of dense ids no more than its bits.
        sqlite3_finalize(c.listing);
        c.listing = nullptr;
        const std::string sql = std::string("SELECT ") + kRowIdCollector + "(rowid)" + job.from;
        std::vector<std::int64_t> ids;
        RowIdSink sink{&ids, &found, std::size_t(job.expected.limit() / 64) + 1};
        if (registerRowIdCollector(c.db, &sink) != SQLITE_OK ||
            sqlite3_prepare_v2(c.db, sql.c_str(), int(sql.size()), &c.listing, nullptr) != SQLITE_OK ||
            !bindAll(c.listing, job.params))
            return job.cancelled ? std::nullopt : std::optional<Outcome>(failed);
        rc = sqlite3_step(c.listing);
        sqlite3_finalize(c.listing); // nothing steps into the sink after this
        c.listing = nullptr;
        const bool intoBits = !sink.ids;
        if (job.cancelled)
            return std::nullopt;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return failed;
        Outcome listed{job.stamp, std::nullopt};
        listed.listing = true;
        if (intoBits && !found.overflowed()) {
            listed.bits = std::move(found);
            return listed;
        }
        if (!intoBits) {
            sortRowIds(ids);
            listed.rows.emplace();
            listed.rows->assign(std::move(ids));
            return listed;
        }
        // An id above the bits' limit (the table grew meanwhile): listed
        // again as ids below.
        registerRowIdCollector(c.db, &collected);
    } else {
        marks = &found;
        rc = sqlite3_step(c.listing);
        marks = nullptr;
    }
    if (job.cancelled)
        return std::nullopt;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return failed;
    if (!job.listing && !found.overflowed() && found == job.expected)
        return std::nullopt;

    Outcome differs{job.stamp, RowIdList()};
    differs.listing = job.listing;
    if (!found.overflowed()) {
        differs.few = job.expected.difference(found, differs.gone, differs.come, kFewChanges);
        if (differs.few) {
            differs.rows.reset();
            differs.bits = std::move(found);
            return differs;
        }
        differs.gone.clear();
        differs.come.clear();
        differs.rows->assign(found);
        return differs;
    }
    // An id the bits cannot hold (negative, or far above the rest): listed
    // again as the table lists them.
    sqlite3_finalize(c.listing);
    c.listing = nullptr;
    const std::string collectSql = std::string("SELECT ") + kRowIdCollector + "(rowid)" + job.from;
    if (sqlite3_prepare_v2(c.db, collectSql.c_str(), int(collectSql.size()), &c.listing, nullptr) != SQLITE_OK ||
        !bindAll(c.listing, job.params))
        return job.cancelled ? std::nullopt : std::optional<Outcome>(failed);
    std::vector<std::int64_t> ids;
    collected = &ids;
    rc = sqlite3_step(c.listing);
    collected = nullptr;
    if (job.cancelled)
        return std::nullopt;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return failed;
    sortRowIds(ids);
    differs.rows->assign(std::move(ids));
    return differs;
}

} // namespace platform::db
