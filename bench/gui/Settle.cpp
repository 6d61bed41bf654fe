/*
 * Finds the moment a Qt program went idle after an input. eventFilter() marks activity,
 * aboutToBlock() turns it into a time stamp when the event loop runs dry, and tick() compares that
 * stamp with the quiet spell and calls the watch's callback. They share the flags and stamps below
 * without locks, so all of it belongs on the GUI thread.
 */
#include "Settle.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <utility>

namespace bench {

Settle::Settle(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setInterval(5);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &Settle::tick);
    // Otherwise each tick would count as activity and the program would never appear settled.
    ignore(timer_);
    qApp->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Settle::aboutToBlock);
}

Settle::~Settle()
{
    qApp->removeEventFilter(this);
}

void Settle::watch(Clock::time_point since, Done done)
{
    done_ = std::move(done);
    lastIdle_ = since;
    firstPaint_ = {};
    active_ = false;
    busy_ = false;
    timer_->start();
}

bool Settle::eventFilter(QObject* watched, QEvent* event)
{
    if (ignored_.contains(watched))
        return false;
    busy_ = true;
    if (event->type() == QEvent::Paint) {
        painted_ = true;
        // Item views paint through their viewport, so the event's receiver is the viewport and the
        // view is its parent.
        if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent()); view && view->viewport() == watched) {
            // Repaints add up: rectangles of 100x20 and 50x20 add 3000, and the same area painted
            // again adds 3000 more.
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                viewPixels_ += qint64(r.width()) * r.height();
            if (view->model() && view->model()->rowCount() > 0)
                paintedRows_ = true;
        }
    }
    return false;
}

void Settle::aboutToBlock()
{
    // A wakeup for ignored objects alone must not move the idle moment.
    if (!busy_)
        return;
    // Comes before the clock is read, so the stamps include the server's handling of the frame.
    if (painted_)
        syncWithServer();
    if (painted_ && firstPaint_ == Clock::time_point{})
        firstPaint_ = Clock::now();
    if (paintedRows_ && firstRows_ == Clock::time_point{})
        firstRows_ = Clock::now();
    painted_ = paintedRows_ = false;
    busy_ = false;
    active_ = true;
    lastIdle_ = Clock::now();
}

void Settle::tick()
{
    if (!done_)
        return;
    // Work off this thread that ends with nothing to show for it ends the
    // step when it does: looked for every millisecond meanwhile.
    if (working_ && working_()) {
        workSeen_ = true;
        timer_->setInterval(1);
        return;
    }
    if (std::exchange(workSeen_, false)) {
        timer_->setInterval(5);
        // With events pending, aboutToBlock() will set the stamp itself.
        if (!busy_)
            lastIdle_ = std::max(lastIdle_, Clock::now());
    }
    if (busy_ || Clock::now() - lastIdle_ < kQuiet)
        return;
    timer_->stop();
    // The callback may start a new watch, as a timed click does, so the timer is stopped and done_
    // emptied first; doing so afterwards would cancel that watch.
    Done done = std::exchange(done_, {});
    done(lastIdle_, active_);
}

void syncWithServer()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    // The focus itself is of no interest. The server handles a connection's requests in order, so
    // this reply means the earlier ones are done.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace bench
