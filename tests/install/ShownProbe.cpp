// Preloaded (LD_PRELOAD) into the installed phone book by the install check,
// so that the very files a user gets are started, not a build made for
// testing. It changes nothing the program does. It reports on standard output
// each message box shown ("message: TEXT", then answers it OK, as a user
// would; "question: TEXT" for a yes-or-no question, answered as
// PHONEBOOK_PROBE_ANSWER says) and the first main window painted ("shown TITLE"), and once the
// program has nothing more to ask it closes that window, which ends the
// program the way its user would end it.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

namespace {

void report(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

class ShownProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                // A yes-or-no question is answered as PHONEBOOK_PROBE_ANSWER
                // says ("no"; yes otherwise), any other box with OK.
                if (box->button(QMessageBox::Yes)) {
                    report(QStringLiteral("question: ") + box->text().simplified());
                    const bool no = qgetenv("PHONEBOOK_PROBE_ANSWER") == "no";
                    QTimer::singleShot(0, box, [box, no] { box->done(no ? QMessageBox::No : QMessageBox::Yes); });
                } else {
                    report(QStringLiteral("message: ") + box->text().simplified());
                    QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
                }
            }
        } else if (event->type() == QEvent::Paint && !shown_) {
            if (auto* window = qobject_cast<QMainWindow*>(watched); window && window->isWindow()) {
                shown_ = true;
                report(QStringLiteral("shown ") + window->windowTitle());
                closeWhenQuiet(window);
            }
        }
        return false;
    }

private:
    // Whatever the program does right after showing its window (opening the
    // table, a box saying why it could not) is let happen first.
    void closeWhenQuiet(QMainWindow* window)
    {
        auto* timer = new QTimer(window);
        timer->setInterval(200);
        connect(timer, &QTimer::timeout, window, [window, timer] {
            if (QApplication::activeModalWidget())
                return;
            timer->stop();
            window->close();
        });
        timer->start();
    }

    bool shown_ = false;
};

void installProbe()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new ShownProbe(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
