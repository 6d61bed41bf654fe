#pragma once

#include "testkit/CardDavServer.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace testing_support {

// Debian's Radicale, a real CardDAV server, run for a test: on 127.0.0.1 at a
// free port, its storage in a temporary folder, one user with a password in
// an htpasswd file. Nothing listens anywhere else. Stopped when the object goes.
class Radicale : public CardDavServer {
public:
    Radicale();
    ~Radicale() override;

    // Starts the server and waits until it says it is ready; false (and
    // error()) when it does not start.
    bool start();
    // Stops it at once (SIGKILL), as a server cut off in the middle of a request.
    void kill();
    // Kills the server as soon as its log says it has received `count` more
    // requests; the last of them may or may not have been answered by then.
    void killAfterRequests(int count);
    // Calls `call` as soon as the server has received `count` more requests
    // (while the caller's event loop runs), e.g. to kill a client mid-sync.
    void afterRequests(int count, std::function<void()> call);
    // Radicale's storage from the Python module `module` (a class Storage)
    // found in `folder`, in place of its own; set before start(). The sync
    // benchmark's (bench/radicale) spares every PUT work over the whole
    // collection; the tests use Radicale's own.
    void useStorage(const QString& module, const QString& folder)
    {
        storageModule_ = module;
        storageFolder_ = folder;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    QString error() const { return error_; }

    QString user() const override { return QStringLiteral("alice"); }
    QString password() const override { return QStringLiteral("كلمه-secret"); }
    quint16 port() const { return port_; }
    // http://127.0.0.1:PORT/alice/NAME/
    QUrl url(const QString& collection) const override;
    // How many requests the server has received since it started.
    int requests() const { return requests_; }

    // A calendar made as a client would, beside the address books.
    bool makeCalendar(const QString& name);

    // A card written straight into the server's storage, for large
    // fixtures (Radicale takes a while per PUT once a collection is large),
    // and for a card that lands while the server answers a request.
    bool addCard(const QString& collection, const QString& file, const QByteArray& vcard);
    // The cards as the server stores them, read from its storage folder
    // (file name -> vCard text), independent of any client.
    QMap<QString, QByteArray> cards(const QString& collection) const override;

protected:
    // HTTP Basic with the one user's password.
    void authorize(QNetworkRequest& request) const override;

private:
    void readLog();

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
    QByteArray log_;
    int requests_ = 0;
    int killAt_ = -1;
    int callAt_ = -1;
    std::function<void()> call_;
    QString storageModule_;
    QString storageFolder_;
};

} // namespace testing_support
