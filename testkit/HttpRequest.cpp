/*
 * Gathers one HTTP request over repeated calls, keeping the bytes in a property of the socket, and
 * splits them into request line, headers and body once all have come.
 */
#include "testkit/HttpRequest.h"

#include <QTcpSocket>
#include <QVariant>

namespace testing_support {

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [n, value] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

std::optional<HttpRequest> takeHttpRequest(QTcpSocket* socket)
{
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Split at LF alone; the trimming below removes the CR.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    HttpRequest request;
    if (const QList<QByteArray> requestLine = lines.first().trimmed().split(' '); requestLine.size() >= 2) {
        request.method = requestLine[0];
        request.target = requestLine[1];
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon >= 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // A missing or unreadable length counts as 0, so such a request is whole at its blank line.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return std::nullopt;
    // Bytes beyond the body are dropped along with the buffer.
    socket->setProperty("buffer", QVariant());
    request.body = buffer.mid(headEnd + 4, length);
    return request;
}

} // namespace testing_support
