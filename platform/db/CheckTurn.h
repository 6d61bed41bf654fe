#pragma once

#include <cstdint>

namespace platform::db {

// A few calls of a table that belong together, such as setting a search's
// filter and turning it on: opened around them by their caller, it has the
// table check its file once for what may have happened to it from outside
// (moved or replaced, written to by another program), and the later calls go
// by what that check found. They follow one another too closely for a
// difference to be seen, and each check takes the file's read lock and looks
// at its path (PathWatch.h), which costs more than a small search. A write
// always checks again before it writes.
//
// So a turn must not hold anything that writes to the file through another
// connection (an import, say): what that wrote would go unseen until the
// turn is over. It also ends whenever the thread's event loop waits for
// something to happen (a dialog shown inside goes on with fresh checks).
// Outside any turn every call checks. Turns nest; they belong to the thread
// that opens them.
class CheckTurn {
public:
    CheckTurn();
    ~CheckTurn();
    CheckTurn(const CheckTurn&) = delete;
    CheckTurn& operator=(const CheckTurn&) = delete;

    // The number of the turn under way, never the same twice in a thread;
    // 0 when none is.
    static std::uint64_t current();
};

} // namespace platform::db
