#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace platform::ui {

// The text the default error handler shows for an error message: a full stop
// is added when the text ends in a character that sorts after the full stop.
QString errorBoxText(const QString& message);

// The message text of the error held by `error`: an Error's own message, a
// standard exception's what(), or "An unknown error occurred" for anything else.
QString exceptionMessage(std::exception_ptr error);

// Shows the error held by `error` in the default error handler's box.
void showException(std::exception_ptr error) noexcept;

// Runs one of our handlers so that no exception ever crosses Qt's own frames:
// whatever escapes ends the handler, is shown by the default error handler,
// and the program goes on. Returns false when the handler ended in an error.
template <typename Handler>
bool guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace platform::ui
