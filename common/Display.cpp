#include "common/Display.h"

#include "common/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace phonebook {

namespace {

// A message Qt gave while the application was being made, kept until it is
// known whether it stands.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> held;

// Why no window can be opened, as far as the environment tells.
QByteArray reason()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return "the Qt platform \"" + qgetenv("QT_QPA_PLATFORM") + "\" (QT_QPA_PLATFORM) could not be started";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return "no display answers at WAYLAND_DISPLAY=" + qgetenv("WAYLAND_DISPLAY") +
               "; start it from a desktop session";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no display answers at DISPLAY=" + qgetenv("DISPLAY") + "; start it from a desktop session";
    return "no display to connect to (DISPLAY is not set); start it from a desktop session";
}

void holdOrExit(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The only fatal message while the application is made is the one
        // that says no platform could be started, which here means no display.
        const QByteArray line = "phonebook: cannot open a window: " + reason() + '\n';
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
        std::_Exit(cli::kFailure);
    }
    held.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

void startWithDisplay(const std::function<void()>& start)
{
    previousHandler = qInstallMessageHandler(holdOrExit);
    start();
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : std::exchange(held, {})) {
        const QMessageLogContext context(message.file.constData(), message.line, message.function.constData(),
                                         message.category.constData());
        previousHandler(message.type, context, message.text);
    }
}

} // namespace phonebook
