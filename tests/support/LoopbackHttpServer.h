#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace testing_support {

// A tiny HTTP server on 127.0.0.1 that answers each request as the test says
// (a redirect, a fixed body) and keeps what it was asked, the Authorization
// header included. One request a connection; it serves while the caller's
// event loop runs.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray authorization; // empty when none was sent
    };
    struct Reply {
        int status = 404;
        QByteArray location; // a Location header, when not empty
        QByteArray body;     // sent as application/xml
    };
    using Answer = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Answer answer = {});

    bool listen();
    quint16 port() const { return listener_.serverPort(); }
    // http://HOST:PORT/PATH on this server; HOST is 127.0.0.1 unless given.
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
    const QList<Request>& requests() const { return requests_; }

private:
    void read(QTcpSocket* socket);

    Answer answer_;
    QTcpServer listener_;
    QList<Request> requests_;
};

} // namespace testing_support
