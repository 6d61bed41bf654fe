/*
 * Runs a radicale process on a temporary folder and follows it through its log. start() writes the
 * password and configuration files, launches the process and waits for the ready line. readLog()
 * takes standard error line by line, counts the requests and sets off a pending kill or callback,
 * so these work only while the caller's event loop or a wait on the process runs. addCard() and
 * cards() go past HTTP to the storage folder.
 */
#include "testkit/Radicale.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace testing_support {

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

Radicale::Radicale()
{
    QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { readLog(); });
}

Radicale::~Radicale()
{
    // Asks the server to end first and uses SIGKILL only if it is still there after 3 seconds.
    if (running()) {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            kill();
    }
}

void Radicale::readLog()
{
    log_ += process_.readAllStandardError();
    qsizetype end;
    // Only whole lines are taken; a line cut off by the read stays in log_ until its rest arrives.
    while ((end = log_.indexOf('\n')) >= 0) {
        const QByteArray line = log_.left(end);
        log_.remove(0, end + 1);
        // "PUT request for '/alice/book/x.vcf' received from 127.0.0.1 ..."
        if (line.contains(" request for ") && line.contains(" received from ")) {
            ++requests_;
            if (killAt_ >= 0 && requests_ >= killAt_)
                kill();
            if (callAt_ >= 0 && requests_ >= callAt_) {
                // Disarmed and emptied before the call, so the callback runs once and may itself
                // set a new one with afterRequests().
                callAt_ = -1;
                std::exchange(call_, {})();
            }
        }
        if (line.contains("Radicale server ready"))
            error_ = QStringLiteral("ready");
    }
}

bool Radicale::start()
{
    const QString store = dir_.filePath(QStringLiteral("store"));
    const QString users = dir_.filePath(QStringLiteral("users"));
    QDir().mkpath(store);
    // Radicale's htpasswd file with plain passwords (bcrypt would need python3-bcrypt).
    if (!writeFile(users, (user() + u':' + password() + u'\n').toUtf8())) {
        error_ = QStringLiteral("cannot write the htpasswd file");
        return false;
    }
    // A server that starts but does not get ready is tried again on a new port, five times in all;
    // a program that cannot be started ends the loop at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Started again, it takes its port back, as a server restarted would.
        if (attempt > 0 || port_ == 0)
            port_ = freePort();
        // %4 is either empty or a complete "type = ..." line, which keeps it inside the storage
        // section. The paths and that line are filled in by one arg() call, so a percent sign in a
        // path is not taken for a placeholder.
        const QString config = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                              "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\nhtpasswd_encryption = plain\n"
                                              "[storage]\nfilesystem_folder = %3\n%4"
                                              "[rights]\ntype = owner_only\n"
                                              "[web]\ntype = none\n"
                                              "[logging]\nlevel = info\nmask_passwords = True\n")
                                   .arg(port_)
                                   .arg(users, store,
                                        storageModule_.isEmpty() ? QString() : QStringLiteral("type = %1\n").arg(storageModule_));
        const QString configFile = dir_.filePath(QStringLiteral("config"));
        if (!writeFile(configFile, config.toUtf8())) {
            error_ = QStringLiteral("cannot write the configuration");
            return false;
        }
        // The count begins anew and an earlier kill is dropped, so killAfterRequests() has to be
        // called after start().
        error_.clear();
        requests_ = 0;
        killAt_ = -1;
        process_.setProgram(QStringLiteral("radicale"));
        process_.setArguments({QStringLiteral("--config"), configFile});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        if (!storageFolder_.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PYTHONPATH"), storageFolder_);
            env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")); // nothing written beside the module
            process_.setProcessEnvironment(env);
        }
        // A test that crashes takes its server with it.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The death signal follows the thread that starts the child, so that thread has to live as
        // long as the server is needed.
        process_.start();
        if (!process_.waitForStarted(5000)) {
            error_ = QStringLiteral("radicale does not start: %1 (scripts/setup test installs it)").arg(process_.errorString());
            return false;
        }
        const QDeadlineTimer deadline(60'000);
        // error_ doubles as the ready flag: readLog() sets it to "ready", and error() keeps
        // returning that after a successful start. The loop also ends early when the process dies.
        while (error_ != u"ready" && running() && !deadline.hasExpired())
            process_.waitForReadyRead(100), readLog();
        if (error_ == u"ready")
            return true;
        // process_ is used again on the next pass and cannot be started while it still runs.
        if (running())
            kill();
        error_ = QStringLiteral("radicale did not get ready on port %1: %2").arg(port_).arg(QString::fromUtf8(log_));
    }
    return false;
}

void Radicale::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    // Waits so that the process is normally gone, and its port free, when the caller goes on.
    process_.waitForFinished(5000);
}

void Radicale::killAfterRequests(int count)
{
    // After 5 requests, a count of 3 sets the mark at 8. The mark is checked only when a request
    // is logged, so a count of 0 acts on the next one, as 1 does.
    killAt_ = requests_ + count;
}

void Radicale::afterRequests(int count, std::function<void()> call)
{
    // Only one callback can be pending; a second call replaces the first.
    callAt_ = requests_ + count;
    call_ = std::move(call);
}

bool Radicale::addCard(const QString& collection, const QString& file, const QByteArray& vcard)
{
    // Whole or not at all, as the server may be reading the folder: written
    // under a name it skips (a leading dot), then renamed.
    const QString folder = dir_.filePath(QStringLiteral("store/collection-root/%1/%2/").arg(user(), collection));
    // Both names are in the same folder, so the rename is a single step and replaces a card
    // already there. The collection's folder must exist, or the write fails and the result is
    // false.
    const QString part = folder + u'.' + file + QStringLiteral(".part");
    return writeFile(part, vcard) && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(folder + file).constData()) == 0;
}

QUrl Radicale::url(const QString& collection) const
{
    // start() may change the port, so a URL taken before it can be out of date.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/").arg(port_).arg(user(), collection));
}

void Radicale::authorize(QNetworkRequest& request) const
{
    request.setRawHeader("Authorization", "Basic " + (user() + u':' + password()).toUtf8().toBase64());
}

bool Radicale::makeCalendar(const QString& name)
{
    return makeCollection(name, "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"", "<c:calendar/>", "");
}

QMap<QString, QByteArray> Radicale::cards(const QString& collection) const
{
    QMap<QString, QByteArray> result;
    const QDir folder(dir_.filePath(QStringLiteral("store/collection-root/%1/%2").arg(user(), collection)));
    for (const QString& name : folder.entryList(QDir::Files)) { // dot files (Radicale's own) are hidden
        QFile file(folder.filePath(name));
        // A file that cannot be opened is left out of the result without an error.
        if (file.open(QIODevice::ReadOnly))
            result.insert(name, file.readAll());
    }
    return result;
}

} // namespace testing_support
