#pragma once

// When has a window finished answering an input? When it has painted its
// last frame for it and the program has nothing left to do. This watches the
// whole program (an event filter on the application sees every event it
// delivers, timers, sockets and paints alike) and the event loop: each time
// the loop is about to block after doing something, that moment is the
// latest idle one, and when a frame was painted the X server is asked for a
// reply first, so the frame is on the server, not only sent. Once nothing at
// all has happened for a quiet spell, the latest idle moment is the answer.

#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>

class QEvent;
class QTimer;

namespace bench {

using Clock = std::chrono::steady_clock;

class Settle : public QObject {
public:
    // The spell of nothing after which a window is taken as settled.
    static constexpr std::chrono::milliseconds kQuiet{150};

    explicit Settle(QObject* parent = nullptr);
    ~Settle() override;

    // Events to these objects are the probe's own, not the program's work.
    void ignore(QObject* object) { ignored_.insert(object); }
    // Work the program does off the thread that paints: while `working` says
    // there is some, the program has not settled, however long nothing
    // happens on that thread; when it ends, that moment is an idle one.
    void holdWhile(std::function<bool()> working) { working_ = std::move(working); }

    // From `since` on, waits for the program to settle, then calls `done`
    // with the last idle moment and whether anything happened at all. Only
    // one watch at a time; the event loop must run meanwhile.
    using Done = std::function<void(Clock::time_point settled, bool active)>;
    void watch(Clock::time_point since, Done done);

    // Pixels painted into item views' viewports since the last reset.
    long long viewPixels() const { return viewPixels_; }
    // The first moment since the last reset at which a frame with rows in an
    // item view's viewport (its model holding rows as it painted) was on the
    // X server; the epoch when there was none.
    Clock::time_point firstRowsPainted() const { return firstRows_; }
    // The first moment since the watch began at which any painted frame was
    // on the X server; the epoch when none was.
    Clock::time_point firstPainted() const { return firstPaint_; }
    void resetCounts()
    {
        viewPixels_ = 0;
        firstRows_ = {};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aboutToBlock();
    void tick();

    QSet<QObject*> ignored_;
    QTimer* timer_;
    Done done_;
    std::function<bool()> working_;
    bool busy_ = false;    // something happened since the loop last went idle
    bool painted_ = false; // ... and a frame was painted
    bool paintedRows_ = false; // ... with rows in an item view
    bool active_ = false;  // something happened since the watch began
    bool workSeen_ = false; // working_ said yes at the last tick
    Clock::time_point lastIdle_;
    long long viewPixels_ = 0;
    Clock::time_point firstRows_{};
    Clock::time_point firstPaint_{};
};

// Waits for the X server to have handled every request the program sent it
// (a round trip on the program's own connection); nothing off X.
void syncWithServer();

} // namespace bench
