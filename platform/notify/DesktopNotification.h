#pragma once

#include <QString>

namespace platform::notify {

struct Notification {
    QString appName;  // who speaks ("Phone Book")
    QString icon;     // an icon name from the theme, or empty
    QString summary;  // the one line a notification shows in bold
    QString body;
};

// Shows `notification` through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), waiting at most
// `timeoutMs` for it to answer. Returns an empty string when the service took
// it, else why not (no session bus, no service on it, its error).
QString show(const Notification& notification, int timeoutMs = 5000);

} // namespace platform::notify
