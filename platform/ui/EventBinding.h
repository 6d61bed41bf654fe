#pragma once

class QWidget;

namespace platform::ui {

// Binds a form's handlers to its components' events as the form description
// names them: a dynamic property "OnClick" = "Button1Click" on a button or a
// menu action, "OnKeyPress" = "Edit1KeyPress" on an edit box, "OnShow" =
// "FormShow" on the form itself. Handlers are the form's slots:
//
//     void Button1Click(QObject* Sender);
//     void Edit1KeyPress(QObject* Sender, QChar& Key);  // may replace Key; '\0' drops it
//     void FormShow(QObject* Sender);
//
// Every handler runs through the default error handler's guard. A focused
// push button is also clicked by Enter. A description naming a handler the
// form lacks is a programming error and stops the program at once.
void bindEvents(QWidget* form);

} // namespace platform::ui
