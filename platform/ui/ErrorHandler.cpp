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

QString exceptionMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QCoreApplication::translate("ErrorHandler", "An unknown error occurred");
    }
}

void showException(std::exception_ptr error) noexcept
{
    const QString text = exceptionMessage(error);
    try {
        MessageBox::showError(errorBoxText(text));
    } catch (...) {
        // Showing the error failed too (out of memory, say); there is nobody
        // left to tell but the console.
        qCritical("%s", qPrintable(text));
    }
}

} // namespace platform::ui
