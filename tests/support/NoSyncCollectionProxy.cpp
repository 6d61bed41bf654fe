/*
 * Forwards HTTP requests to a real server and edits what passes, so that the client finds no
 * collection sync. read() takes a whole request, refuses sync-collection reports on the spot and
 * sends the rest on through network_; when the reply finishes, PROPFIND bodies go through
 * withoutSyncCollection() and answer() writes the result back. Both the client's and the server's
 * side are driven by the same event loop, so a caller must not block it while waiting.
 */
#include "tests/support/NoSyncCollectionProxy.h"

#include "testkit/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>

namespace testing_support {

namespace {

// Headers of one hop, which the proxy sets itself on each side.
bool hopByHop(const QByteArray& name)
{
    // The encoding headers belong here because QNetworkAccessManager unpacks a compressed reply
    // itself only when the request sets no Accept-Encoding by hand. The body is then plain text
    // for the patterns below, and the server's Content-Encoding and Content-Length would no longer
    // fit it.
    static const QList<QByteArray> names{"host", "content-length", "connection", "keep-alive", "transfer-encoding",
                                         "accept-encoding", "content-encoding", "proxy-connection"};
    return names.contains(name.toLower());
}

// The collection's properties as a server without collection sync gives them.
QByteArray withoutSyncCollection(QByteArray body)
{
    QString text = QString::fromUtf8(body);
    // The namespace prefix is optional and may be any word, as servers choose their own. The whole
    // supported-report entry goes, not just the inner element, and the other reports stay listed.
    static const QRegularExpression report(
        QStringLiteral(R"(<(\w+:)?supported-report>\s*<(\w+:)?report>\s*<(\w+:)?sync-collection\s*/>\s*</(\w+:)?report>\s*</(\w+:)?supported-report>)"));
    static const QRegularExpression token(QStringLiteral(R"(<(\w+:)?sync-token>[^<]*</(\w+:)?sync-token>)"));
    text.remove(report);
    text.remove(token);
    return text.toUtf8();
}

} // namespace

NoSyncCollectionProxy::NoSyncCollectionProxy(const QUrl& server)
    : server_(server), network_(std::make_unique<QNetworkAccessManager>())
{
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = listener_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

// Defined here, where QNetworkAccessManager is a complete type, as unique_ptr needs that to delete
// it.
NoSyncCollectionProxy::~NoSyncCollectionProxy() = default;

bool NoSyncCollectionProxy::listen()
{
    return listener_.listen(QHostAddress::LocalHost, 0);
}

QUrl NoSyncCollectionProxy::url(const QUrl& url) const
{
    QUrl through = url;
    through.setHost(QStringLiteral("127.0.0.1"));
    through.setPort(listener_.serverPort());
    return through;
}

void NoSyncCollectionProxy::answer(QTcpSocket* socket, int status, const QByteArray& reason,
                                   const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : headers)
        if (!hopByHop(name))
            out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

// One request a connection: read it whole (headers, then Content-Length
// bytes of body), then answer it and close.
void NoSyncCollectionProxy::read(QTcpSocket* socket)
{
    const std::optional<HttpRequest> got = takeHttpRequest(socket);
    if (!got)
        return;
    if (got->target.isEmpty())
        return answer(socket, 400, "Bad Request", {}, {});
    const QByteArray& method = got->method;
    const QByteArray& body = got->body;

    // A plain search of the body finds the report under any namespace prefix. A refused report
    // adds to refused_ and not to requests_.
    if (method == "REPORT" && body.contains("sync-collection")) {
        ++refused_;
        return answer(socket, 403, "Forbidden", {{"Content-Type", "application/xml; charset=utf-8"}},
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<D:error xmlns:D=\"DAV:\"><D:supported-report/></D:error>");
    }
    ++requests_;
    // Only scheme, host and port come from server_: a target of "/user/book/" is resolved from the
    // server's root, whatever path server_ was given.
    QUrl to = server_;
    to.setPath(QString());
    QNetworkRequest request(to.resolved(QUrl::fromEncoded(got->target)));
    for (const auto& [name, value] : got->headers)
        if (!hopByHop(name))
            request.setRawHeader(name, value);
    QNetworkReply* reply = network_->sendCustomRequest(request, method, body);
    // The socket is the context object, so if the client has gone and its socket is deleted, this
    // does not run and cannot write to it.
    QObject::connect(reply, &QNetworkReply::finished, socket, [this, socket, reply, method] {
        reply->deleteLater();
        // An HTTP error such as 404 has a status and is passed on as it is. Zero means that no
        // HTTP answer came, for instance when the connection was refused, and becomes a 502;
        // requests_ has counted it all the same.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return answer(socket, 502, "Bad Gateway", {}, reply->errorString().toUtf8());
        QList<std::pair<QByteArray, QByteArray>> headers;
        for (const auto& pair : reply->rawHeaderPairs())
            headers.append({pair.first, pair.second});
        QByteArray answered = reply->readAll();
        // Only PROPFIND replies are edited; the body of any other reply, such as a multiget, goes
        // back with its bytes unchanged.
        if (method == "PROPFIND")
            answered = withoutSyncCollection(answered);
        answer(socket, status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), headers,
               answered);
    });
}

} // namespace testing_support
