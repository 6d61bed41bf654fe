#pragma once

// Start-up probes: a window that, once it is on screen, has painted and the
// program has settled (gui/Settle.h), writes "idle NS PAINTED_NS" to standard
// output, NS being the steady clock's nanoseconds at the last idle moment and
// PAINTED_NS at the first painted frame on the X server, and ends the
// program. The benchmark starts the probe as a child process and takes
// start-up as the time from before it started the process to the idle
// moment (and to the first frame), so the exit and the spell of quiet are
// left out.

#include "gui/Settle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <string>

namespace bench {

// The dispatcher says "about to block" only when no posted event is waiting
// (the plain Unix dispatcher; the glib one says it on every pass), so the
// probes use that one.
inline void useIdleAwareDispatcher()
{
    qputenv("QT_NO_GLIB", "1");
}

class IdleProbe : public QObject {
public:
    explicit IdleProbe(QWidget* window) : QObject(window), window_(window), settle_(new Settle(this))
    {
        settle_->watch(Clock::now(), [this](Clock::time_point settled, bool) {
            const bool shown = window_->windowHandle() && window_->windowHandle()->isExposed();
            auto ns = [](Clock::time_point t) {
                return std::to_string(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
            };
            const std::string line = shown ? "idle " + ns(settled) + " " + ns(settle_->firstPainted()) + "\n"
                                           : std::string("not shown\n");
            [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
            QCoreApplication::quit();
        });
    }

private:
    QWidget* window_;
    Settle* settle_;
};

} // namespace bench
