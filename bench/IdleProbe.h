#pragma once

// Start-up probes: a window that, once it is on screen and the program has
// nothing left to do, writes "idle" to standard output and ends the program.
// The benchmark starts the probe as a child process and stops its clock on
// that line, so start-up is timed from process start to a window ready for
// the user, and the exit is left out.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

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
    explicit IdleProbe(QWidget* window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &IdleProbe::check);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint)
            painted_ = true;
        return false;
    }

private:
    void check()
    {
        if (done_ || !painted_ || !window_->windowHandle() || !window_->windowHandle()->isExposed())
            return;
        done_ = true;
        static const char line[] = "idle\n";
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
        QCoreApplication::quit();
    }

    QWidget* window_;
    bool painted_ = false;
    bool done_ = false;
};

} // namespace bench
