#pragma once

#include "common/Display.h"
#include "common/Translation.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace launcher {

// The launcher's boxes, the program's own. A box needs an application
// object; the launcher makes one only when it has something to say, so that a
// usual start costs nothing but the exec.
class Messages {
public:
    Messages(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    void say(const QString& text) { open(); platform::ui::MessageBox::showMessage(text); }
    void fail(const QString& text) { open(); platform::ui::MessageBox::showError(text); }
    bool ask(const QString& text) { open(); return platform::ui::MessageBox::ask(text); }

    // Connects to the display, once. Where there is none, one line on
    // standard error says so and the launcher exits with status 1, as the
    // program does.
    void open()
    {
        if (!app_) {
            phonebook::startWithDisplay([&] { app_ = std::make_unique<QApplication>(argc_, argv_); });
            // The boxes bear the program's name, as its own boxes do, and
            // speak the user's language, as its own messages do.
            QCoreApplication::setApplicationName(QStringLiteral("phonebook"));
            phonebook::installTranslation();
        }
    }

    // Before the exec: the display connection must not leak into the program.
    void close() { app_.reset(); }

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
};

} // namespace launcher
