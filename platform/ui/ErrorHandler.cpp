#include "platform/ui/ErrorHandler.h"

#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QDebug>

namespace platform::ui {

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void showException(std::exception_ptr error) noexcept
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QCoreApplication::translate("ErrorHandler", "An unknown error occurred");
    }
    try {
        MessageBox::showError(errorBoxText(text));
    } catch (...) {
        // Showing the error failed too (out of memory, say); there is nobody
        // left to tell but the console.
        qCritical("%s", qPrintable(text));
    }
}

} // namespace platform::ui
