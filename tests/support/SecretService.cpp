/*
 * Runs a private session bus as a child process and, unless the keyring is off, a GNOME Keyring
 * daemon on it, both with their files in one temporary folder. start() has to succeed first: it
 * reads the address that dbus-daemon prints into address_, and environment(), lookup(), store()
 * and lock() use that address to reach this bus and not the desktop's own. The last three each run
 * a short-lived command-line tool and judge it by its exit code and output.
 */
#include "tests/support/SecretService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

namespace {

// A session bus that any local program may use and own names on, with no
// service directories: nothing is started on demand.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Asks with SIGTERM and waits up to 3 seconds, then sends SIGKILL and waits up to 3 more, so one
// process holds up the destructor for about 6 seconds at most. A process that was never started is
// NotRunning too and returns at once.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

SecretService::SecretService(Keyring keyring) : keyring_(keyring) {}

SecretService::~SecretService()
{
    // The keyring is a client of the bus, so it goes first, while its connection still stands.
    stop(daemon_);
    stop(bus_);
}

QProcessEnvironment SecretService::withoutBus(const QString& folder)
{
    // Starts from the caller's environment, so that PATH still finds the tools, and takes out only
    // what would lead to a real bus, display or keyring.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL"})
        env.remove(QString::fromLatin1(name));
    // GLib also looks for a bus at $XDG_RUNTIME_DIR/bus.
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        // Each variable gets a folder named after it in lower case: XDG_RUNTIME_DIR becomes
        // FOLDER/xdg_runtime_dir.
        const QString path = folder + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        // The XDG rules want the runtime folder open to its owner alone (mode 0700); the others
        // get the same.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), path);
    }
    return env;
}

QProcessEnvironment SecretService::environment() const
{
    // The folders are made again on each call, which does no harm as mkpath accepts existing ones.
    // Before start() has read the address, address_ is still empty.
    QProcessEnvironment env = withoutBus(dir_.filePath(QStringLiteral("desktop")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

bool SecretService::start()
{
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(QString::fromLatin1(kBusConfig).arg(dir_.path()).toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the bus's configuration");
        return false;
    }
    file.close();
    // A test that crashes takes its desktop with it.
    bus_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // --nofork keeps the bus a direct child that QProcess can watch and stop; --print-address=1
    // has it write its address on standard output.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon does not start: %1 (scripts/setup test installs it)").arg(bus_.errorString());
        return false;
    }
    QByteArray said;
    // One allowance of 10 seconds for both waits: what the address takes is no longer there for
    // the keyring's name below.
    const QDeadlineTimer deadline(10'000);
    // The line may arrive in pieces, so output is gathered until the newline. Waiting 100 ms at a
    // time lets an exit of the bus or the deadline end the loop.
    while (!said.contains('\n') && bus_.state() == QProcess::Running && !deadline.hasExpired())
        if (bus_.waitForReadyRead(100))
            said += bus_.readAllStandardOutput();
    if (!said.contains('\n')) {
        error_ = QStringLiteral("dbus-daemon gave no address: %1").arg(QString::fromUtf8(bus_.readAllStandardError()));
        return false;
    }
    address_ = QString::fromUtf8(said.left(said.indexOf('\n')));
    if (keyring_ == Keyring::Off)
        return true;

    // Needs address_ to be set, as this is how the daemon finds the private bus.
    daemon_.setProcessEnvironment(environment());
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("gnome-keyring-daemon does not start: %1 (scripts/setup test installs it)")
                     .arg(daemon_.errorString());
        return false;
    }
    // The login keyring's password, read on standard input as at a login.
    // (Written out here: no event loop runs while it is waited for.)
    daemon_.write("login-password");
    daemon_.waitForBytesWritten(5000);
    // The end of input tells the daemon that the password is complete.
    daemon_.closeWriteChannel();
    // Ready once it holds the Secret Service's name.
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        // The question goes to the bus itself, which can answer "false" while the keyring is still
        // starting.
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")});
        if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(50);
    }
    // Gives a daemon that has just died a moment to be noticed, so that the message below can
    // carry its exit code.
    daemon_.waitForFinished(100);
    error_ = QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name on the bus (%1): %2")
                 .arg(daemon_.state() == QProcess::Running ? QStringLiteral("still running")
                                                             : QStringLiteral("exit code %1").arg(daemon_.exitCode()),
                      QString::fromUtf8(daemon_.readAllStandardError()).trimmed());
    return false;
}

std::optional<QString> SecretService::lookup(const QStringList& attributes) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    // No match, a failing tool and one that takes over 10 seconds all come back as nullopt.
    if (!tool.waitForFinished(10'000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool SecretService::store(const QString& label, const QStringList& attributes, const QString& secret) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label} + attributes);
    if (!tool.waitForStarted(5000))
        return false;
    // The secret goes in on standard input, not as an argument; closing the channel marks its end.
    tool.write(secret.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10'000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool SecretService::lock() const
{
    // Through the Secret Service's own call: `secret-tool lock` crashes in Debian 12.
    QProcess tool;
    tool.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    // The reply lists what was locked, so a call that succeeds without naming the login collection
    // still counts as a failure.
    return tool.waitForFinished(10'000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
           && tool.readAllStandardOutput().contains("/org/freedesktop/secrets/collection/login");
}

} // namespace testing_support
