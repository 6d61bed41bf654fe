/*
 * Puts a hook in place of the message box that notes each box in shown_ and supplies its answer;
 * texts(), messages() and errors() read that one list. The hook holds `this`, so the destructor
 * has to take it away.
 */
#include "tests/support/MessageRecorder.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace testing_support {

using platform::ui::MessageBox;

MessageRecorder::MessageRecorder()
{
    MessageBox::setHook([this](MessageBox::Kind kind, const QString& text) {
        shown_.append({kind, text});
        if (standIns_) {
            // Lives to the end of this block, so the window is gone before the answer is returned.
            QWidget box;
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            box.activateWindow();
            QTest::qWaitForWindowActive(&box);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Messages and errors use up no queued answer. With false and true queued, three
        // confirmations get false, true and true.
        if (kind != MessageBox::Kind::Confirmation)
            return true;
        return answers_.isEmpty() ? true : answers_.takeFirst();
    });
}

MessageRecorder::~MessageRecorder()
{
    MessageBox::setHook({});
}

QStringList MessageRecorder::texts() const
{
    QStringList result;
    for (const Shown& s : shown_)
        result << s.text;
    return result;
}

QStringList MessageRecorder::messages() const
{
    QStringList result;
    for (const Shown& s : shown_)
        if (s.kind == MessageBox::Kind::Message)
            result << s.text;
    return result;
}

QStringList MessageRecorder::errors() const
{
    QStringList result;
    for (const Shown& s : shown_)
        if (s.kind == MessageBox::Kind::Error)
            result << s.text;
    return result;
}

} // namespace testing_support
