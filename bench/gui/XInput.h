#pragma once

// Input as a person gives it: key presses and mouse clicks sent to the X
// server through its XTEST extension, which hands them to the program as it
// would a keyboard's and a mouse's.

#include <QPoint>
#include <QString>

typedef struct _XDisplay Display;

namespace bench {

class XInput {
public:
    // Connects to $DISPLAY; throws std::runtime_error when that fails or the
    // server lacks XTEST.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // A key by its X keysym name ("Return", "Next", "End", "a"), optionally
    // led by "ctrl+" or "shift+": pressed and released.
    void key(const QString& spec);
    void moveTo(QPoint global);
    // Gives the keyboard focus to an X window, as a window manager does (a
    // program's own request carries the time of its last event, and the
    // server ignores it once another program took the focus later).
    void focus(unsigned long window);
    // The left button pressed and released where the pointer is.
    void click();

private:
    Display* display_;
};

} // namespace bench
