#pragma once

// The side of the window benchmark that runs inside a program under test: it
// reads commands from standard input, one a line, gives the program input
// through the X server, waits for it to settle and answers on standard output.
//
//   raise WINDOW           the window raised and activated, as a window
//                          manager does on a click on its frame
//   move TARGET            the pointer moved over a target
//   text TARGET HEX        a line edit's text set (UTF-8, in hex)
//   key SPEC | click TARGET
//                          a key or a click, untimed
//   time key SPEC | time click TARGET
//                          the same, timed: answers "MS PIXELS ROWS ROWS_MS", the
//                          milliseconds from the input sent to the last idle
//                          moment, the pixels painted into grids, and the
//                          row announcements of the grids' models (resets,
//                          rows inserted or removed); MS is -1 when the
//                          program did nothing at all
//   work waited|unwaited   whether a step waits for the program's work off
//                          the thread that paints (working(); waited at first)
//   modal                  answers "modal none", or "modal HEX": the texts
//                          of the modal box open (UTF-8, in hex), which takes
//                          every key and click meant for the windows under it
//   dismiss                the modal box open closed as its Escape closes it
//   rss                    answers "rss KB", the peak resident set
//   readyat                answers "readyat NS": the steady clock's
//                          nanoseconds at the last idle moment before "ready"
//   quit
//
// Untimed commands answer "ok" once the program has settled. The agent says
// "ready" once the program has settled after starting.

#include "Settle.h"
#include "XInput.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>

class QAbstractItemModel;
class QSocketNotifier;
class QWidget;

namespace bench {

class Agent : public QObject {
public:
    Agent();
    ~Agent() override;

    // Starts reading commands; says "ready" once the program has settled.
    void start();

protected:
    struct Target {
        QWidget* widget = nullptr;
        QPoint at; // in the widget's coordinates
    };
    virtual QWidget* window(const QString& name) = 0;
    virtual Target target(const QString& name) = 0;
    virtual void setText(const QString& target, const QString& text) = 0;
    // The models whose row announcements are counted.
    virtual QList<QAbstractItemModel*> models() = 0;

    // Whether the program is still at work off the thread that paints, on
    // something it will show (see Settle::holdWhile).
    virtual bool working() { return false; }

    // Counts the row announcements of `model` (the subclass calls this).
    void countRows(QAbstractItemModel* model);

private:
    void readCommands();
    void run(const QString& line);
    void answer(const QByteArray& line);
    void settled(const QByteArray& reply);
    void moveTo(const QString& name);
    static QByteArray modalReport();

    Settle settle_;
    std::unique_ptr<XInput> input_;
    QSocketNotifier* stdin_;
    QByteArray pending_;
    bool busy_ = false;
    QList<QString> queued_;
    long long rows_ = 0;
    bool waitForWork_ = true;
    Clock::time_point readyAt_{};
};

} // namespace bench
