/*
 * Asks the desktop's notification service to show one message and blocks until it answers or the
 * timeout runs out. Failures come back as text rather than as exceptions, and nothing is kept from
 * one call to the next.
 */
#include "platform/notify/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace platform::notify {

QString show(const Notification& n, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus: %1").arg(bus.lastError().message());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout): a new notification, no actions, the server's own
    // time on screen.
    call << n.appName << quint32(0) << n.icon << n.summary << n.body << QStringList() << QVariantMap() << qint32(-1);
    // The service answers with the new notification's id, which is dropped here. A reply of
    // another type is invalid too, so it is reported like a failed call.
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, timeoutMs);
    if (!reply.isValid())
        return reply.error().message();
    return {};
}

} // namespace platform::notify
