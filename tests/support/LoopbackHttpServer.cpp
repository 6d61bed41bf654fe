/*
 * Serves canned HTTP answers from the event loop: a new connection is wired to read(), which
 * records the request, asks the test's callback for a Reply and writes it out. listen() must
 * succeed before url() gives a usable address, since the port is known only then.
 */
#include "tests/support/LoopbackHttpServer.h"

#include "testkit/HttpRequest.h"

#include <QTcpSocket>
#include <QVariant>

namespace testing_support {

LoopbackHttpServer::LoopbackHttpServer(Answer answer) : answer_(std::move(answer))
{
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = listener_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    return listener_.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& path, const QString& host) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port());
    url.setPath(path);
    return url;
}

void LoopbackHttpServer::read(QTcpSocket* socket)
{
    const std::optional<HttpRequest> got = takeHttpRequest(socket);
    if (!got)
        return;
    Request request;
    request.method = got->method;
    request.path = got->target;
    request.authorization = got->header("authorization");
    // Recorded before the callback runs, so the callback already finds this request in requests().
    // Without a callback the default Reply answers 404.
    requests_.append(request);
    const Reply reply = answer_ ? answer_(request) : Reply{};
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    if (!reply.location.isEmpty())
        out += "Location: " + reply.location + "\r\n";
    out += "Content-Type: application/xml; charset=utf-8\r\nContent-Length: " + QByteArray::number(reply.body.size())
           + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(out);
    // The socket closes only after the buffered answer has been written.
    socket->disconnectFromHost();
}

} // namespace testing_support
