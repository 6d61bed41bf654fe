#pragma once

#include "platform/ui/MessageBox.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support {

// Stands in for the message box while it lives: records every box shown and
// answers confirmations from a queue (OK when the queue is empty).
class MessageRecorder {
public:
    struct Shown {
        platform::ui::MessageBox::Kind kind;
        QString text;
    };

    MessageRecorder();
    ~MessageRecorder();

    void answerNext(bool ok) { answers_.append(ok); }
    // From now on each box is shown as a window of its own until it is
    // answered, as a real modal box is: it takes the focus from whatever had
    // it, and events go on being handled meanwhile (a focus change, a deferred
    // delete, a queued call happen inside it).
    void showStandInWindows() { standIns_ = true; }

    const QList<Shown>& shown() const { return shown_; }
    QStringList texts() const;   // every box, in order
    QStringList messages() const; // plain messages only
    QStringList errors() const;   // the default error handler's boxes only
    void clear() { shown_.clear(); }

private:
    QList<Shown> shown_;
    QList<bool> answers_;
    bool standIns_ = false;
};

} // namespace testing_support
