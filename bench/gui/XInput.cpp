/*
 * Sends fake XTEST input and focus requests over an X connection of its own, held from constructor
 * to destructor. Each successful call ends in XFlush, as Xlib would otherwise keep the requests
 * buffered; none waits for the program to respond.
 */
#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QStringList>

#include <stdexcept>
#include <vector>

namespace bench {

XInput::XInput() : display_(XOpenDisplay(nullptr))
{
    if (!display_)
        throw std::runtime_error("xinput: cannot open the display");
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("xinput: the X server has no XTEST");
}

XInput::~XInput()
{
    XCloseDisplay(display_);
}

void XInput::key(const QString& spec)
{
    // "ctrl+shift+a" leaves ctrl and shift in parts; "Return" leaves parts empty.
    QStringList parts = spec.split(u'+');
    const QString name = parts.takeLast();
    // Every name is resolved before the first press, so a bad one throws with no key left down.
    std::vector<KeyCode> held;
    for (const QString& modifier : std::as_const(parts)) {
        const KeySym sym = modifier == u"ctrl" ? XK_Control_L : modifier == u"shift" ? XK_Shift_L : NoSymbol;
        if (sym == NoSymbol)
            throw std::runtime_error("xinput: unknown modifier " + modifier.toStdString());
        held.push_back(XKeysymToKeycode(display_, sym));
    }
    const KeySym sym = XStringToKeysym(name.toLatin1().constData());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (!code)
        throw std::runtime_error("xinput: no key for " + name.toStdString());
    for (const KeyCode m : held)
        XTestFakeKeyEvent(display_, m, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Last pressed, first released: ctrl+shift+a lets go of a, then shift, then ctrl.
    for (auto m = held.rbegin(); m != held.rend(); ++m)
        XTestFakeKeyEvent(display_, *m, False, CurrentTime);
    XFlush(display_);
}

void XInput::moveTo(QPoint global)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), global.x(), global.y(), CurrentTime);
    XFlush(display_);
}

void XInput::focus(unsigned long window)
{
    // The window must be viewable, or the server reports BadMatch, which ends the process under
    // Xlib's default error handler.
    XSetInputFocus(display_, Window(window), RevertToParent, CurrentTime);
    XFlush(display_);
}

void XInput::click()
{
    // Carries no position, so moveTo comes first.
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

} // namespace bench
