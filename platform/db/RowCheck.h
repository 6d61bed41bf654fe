#pragma once

#include "platform/db/RowIds.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform::db {

// Checks whether a list of row ids is every row of a table, by one listing
// on a thread of its own over a read-only connection of its own, while the
// thread that paints goes on. After another program wrote to the file, the
// table shows its rows caught up cheaply at once (RowListing.h) and has them
// checked here: nothing in the file says what another program deleted or
// changed, short of listing every row.
//
// When the list holds the table's rows, the check says nothing at all: the
// thread that paints has no work from it. Otherwise it reports, once, on the
// thread that started it, through its event loop: the table's rows as the
// listing found them, or that the file could not be read. A check started
// anew, or stopped, drops whatever the one before would still report.
//
// The same machinery lists rows behind the first ones shown (list()): the
// listing always reports, and the thread that started it may wait for it
// instead (wait()) when it needs the rows at once.
class RowCheck {
public:
    struct Outcome {
        std::uint64_t stamp = 0;        // the stamp of the list checked (RowIdList::stamp)
        std::optional<RowIdList> rows;  // the table's rows; none when the file could not be read
        // When they are few, the ids listed that the file no longer holds and
        // those it holds that were not listed (else `few` is false); the
        // table's rows are then in `bits` instead of `rows`, made into a list
        // only where these do not do (4 MB at a million rows).
        bool few = false;
        std::vector<std::int64_t> gone, come;
        std::optional<RowIdBits> bits;
        // A listing's (list()): its rows in `bits`, or in `rows` where the
        // bits could not hold an id; neither when the file could not be read.
        bool listing = false;
    };
    using Report = std::function<void(Outcome&&)>;

    RowCheck() = default;
    ~RowCheck() { stop(); }
    RowCheck(const RowCheck&) = delete;
    RowCheck& operator=(const RowCheck&) = delete;

    // Checks `expected` against the row ids listed from the file at `path`
    // by "SELECT <collector>(rowid)" + `from` (RowIds.h), waiting for a
    // locked file up to `busyMs`. Returns false, and starts nothing, when the
    // list's ids are not ones a check can hold (RowIdBits::of).
    bool start(const std::string& path, const std::string& from, const RowIdList& expected, int busyMs, Report report);
    // Lists the row ids of "SELECT <collector>(rowid)" + `from` with `params`
    // bound, as bits below `limit` where they fit; reports whatever it found.
    void list(const std::string& path, const std::string& from, std::vector<std::string> params, std::int64_t limit,
              int busyMs, Report report);
    // Waits for the check or listing under way and hands over its outcome
    // (none when the rows held, or nothing was under way); its report is
    // then dropped.
    std::optional<Outcome> wait();
    // Stops a check under way (at once: its listing is interrupted) and waits
    // for its thread.
    void stop();
    // Whether a check is under way or its report still to come (read on any
    // thread).
    bool pending() const { return pending_.load(); }

private:
    struct Job {
        std::string path, from;
        std::vector<std::string> params;
        int busyMs = 0;
        RowIdBits expected;
        std::optional<RowIdList> expectedList; // made into `expected` on the job's thread
        std::uint64_t stamp = 0;
        bool listing = false;
        std::atomic<bool> cancelled{false};
        // Set by the job's thread before it reports; read by the starting
        // thread once it joined that thread.
        std::shared_ptr<Outcome> outcome;
    };
    void launch(std::shared_ptr<Job> job, Report report);
    // Nothing when the list holds the table's rows, or when stopped.
    static std::optional<Outcome> run(Job& job);
    void deliver(std::uint64_t job);

    QObject receiver_; // where reports are delivered, on the starting thread
    std::thread thread_;
    std::shared_ptr<Job> job_;
    std::uint64_t jobs_ = 0; // the current job's number
    Report report_;
    std::atomic<bool> pending_{false}; // also cleared by the check's thread
};

} // namespace platform::db
