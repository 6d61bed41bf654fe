#pragma once

#include <QString>

#include <functional>

namespace platform::ui {

// Every box the program shows goes through here: plain messages, the default
// error handler's box and confirmations. Tests install a hook instead of the
// real dialog to read what was shown and to answer questions.
class MessageBox {
public:
    enum class Kind { Message, Error, Confirmation, Question };

    // Modal, word-wrapped, no icon, one "OK" button, centred on the screen and
    // captioned with the application's title.
    static void showMessage(const QString& text);
    // The default error handler's box: a stop icon, "OK" and the title.
    static void showError(const QString& text);
    // A question with "OK" and "Cancel"; true on OK. `spoken`, when given,
    // is what a screen reader hears after the text (what the question is
    // about); the box shows the text alone.
    static bool confirm(const QString& text, const QString& spoken = QString());
    // A question with "Yes" and "No"; true on Yes.
    static bool ask(const QString& text);

    // While a hook is set no dialog opens: the hook sees each box and its
    // answer (true for OK) decides a confirmation.
    using Hook = std::function<bool(Kind kind, const QString& text)>;
    static void setHook(Hook hook);
};

} // namespace platform::ui
