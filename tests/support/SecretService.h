#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace testing_support {

// A desktop's secret store, run for a test: a private session bus
// (dbus-daemon, which starts no services on demand) with, unless asked for
// without, GNOME Keyring on it as the Secret Service. The keyring lives in a
// temporary folder and is unlocked with a known password, as a login does.
// Stopped when the object goes.
class SecretService {
public:
    enum class Keyring { On, Off };
    explicit SecretService(Keyring keyring = Keyring::On);
    ~SecretService();

    // Starts the bus and the keyring and waits until the keyring holds its
    // name on the bus; false (and error()) when either does not.
    bool start();
    QString error() const { return error_; }

    // What a program sees on this desktop: the bus's address, a home, data
    // and runtime folder of its own, no display.
    QProcessEnvironment environment() const;
    // A machine with no session bus at all (a login over ssh, a cron job).
    static QProcessEnvironment withoutBus(const QString& folder);

    // What secret-tool finds kept under `attributes` (name, value, ...), and
    // keeps there, as a user would from the shell.
    std::optional<QString> lookup(const QStringList& attributes) const;
    bool store(const QString& label, const QStringList& attributes, const QString& secret) const;
    // Locks the login keyring, as a screen lock or a timeout does; with no
    // prompt to unlock it on, it stays locked.
    bool lock() const;

private:
    QTemporaryDir dir_;
    Keyring keyring_;
    QProcess bus_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

} // namespace testing_support
