#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QTcpSocket;

namespace testing_support {

// A CardDAV server without collection sync (RFC 6578), as many are: a small
// HTTP proxy on 127.0.0.1 in front of a real server (Radicale) that passes
// every request on, but leaves sync-collection out of the collection's
// supported-report-set, drops its DAV:sync-token, and refuses a
// sync-collection REPORT as such a server does (403, DAV:supported-report).
// The real server does all the rest: the ctag, ETags, PROPFIND, multiget,
// PUT and DELETE. It serves while the caller's event loop runs, as the
// client's requests do.
class NoSyncCollectionProxy {
public:
    explicit NoSyncCollectionProxy(const QUrl& server);
    ~NoSyncCollectionProxy();

    bool listen();
    // `url` with the proxy's host and port in place of the server's.
    QUrl url(const QUrl& url) const;
    // Requests passed on since it started, and sync-collection REPORTs refused.
    int requests() const { return requests_; }
    int refused() const { return refused_; }

private:
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& reason,
                const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body);

    QUrl server_;
    QTcpServer listener_;
    std::unique_ptr<QNetworkAccessManager> network_;
    int requests_ = 0;
    int refused_ = 0;
};

} // namespace testing_support
