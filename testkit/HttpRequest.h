#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

class QTcpSocket;

namespace testing_support {

// One HTTP request as the tests' small servers read it.
struct HttpRequest {
    QByteArray method; // empty, as the target, when the request line is not "METHOD TARGET ..."
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

// Reads what `socket` has and keeps it on the socket until a request is whole
// (its headers, then Content-Length bytes of body): then returns it and
// forgets it. One request a connection.
std::optional<HttpRequest> takeHttpRequest(QTcpSocket* socket);

} // namespace testing_support
