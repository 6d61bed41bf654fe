#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace testing_support {

// A small CardDAV address book on 127.0.0.1 that can be told to be a broken
// or hostile server: PROPFIND of the collection (its ctag, depth 1 its
// cards), addressbook-multiget, conditional PUT and DELETE, no
// sync-collection. It serves while the caller's event loop runs (a client
// in the same thread waits in one), one request a connection. A test takes
// over any request with `answer`, down to the bytes and their pace.
class FakeCardDavServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray depth;
        QByteArray authorization;
        QByteArray ifMatch;
        QByteArray ifNoneMatch;
        QByteArray body;
    };
    // What is sent for one request: `head` (the status line and headers,
    // each ending in CRLF; the blank line is added), then `body`, then
    // `filler` bytes of `fill` made as the client reads them, then `tail`.
    struct Reply {
        QByteArray head;
        QByteArray body;
        qint64 filler = 0;
        QByteArray fill = QByteArray(1, ' ');
        QByteArray tail;
        int trickleMs = 0;   // the body one byte this far apart
        bool silent = false; // read the request, never answer
    };
    // A reply with this status and body, its length said.
    static Reply reply(int status, const QByteArray& body = {}, const QByteArray& headers = {});
    // A 207 whose length is not said: it ends when the connection closes.
    static Reply streamed(const QByteArray& body, qint64 filler = 0, const QByteArray& fill = " ",
                          const QByteArray& tail = {});

    explicit FakeCardDavServer(QByteArray collection = "/alice/contacts/");

    bool listen();
    // The same over TLS, with this certificate and key (PEM files).
    bool listenTls(const QString& certificate, const QString& key);
    quint16 port() const { return listener_->serverPort(); }
    QUrl url() const; // the collection

    // The cards, by name inside the collection ("a.vcf").
    QMap<QByteArray, QByteArray> cards;
    // Hrefs listed beside the cards, as written (one outside the collection, say), with an ETag.
    QList<QByteArray> extraHrefs;
    bool etags = true;            // cards listed and written with ETags
    bool ctag = true;             // the collection has a getctag
    bool multigetDelivers = true; // false: every card a multiget asks for is answered 404
    QByteArray password;          // when not empty, "alice" and this are asked for (401 otherwise)
    // Takes over a request when it gives a reply.
    std::function<std::optional<Reply>(const Request&)> answer;

    const QList<Request>& requests() const { return requests_; }
    // Bytes of answers handed to the network so far.
    qint64 bytesSent() const { return sent_; }
    static QByteArray etagOf(const QByteArray& card);

private:
    void read(QTcpSocket* socket);
    Reply serve(const Request& request);
    void send(QTcpSocket* socket, const Reply& reply);
    void write(QTcpSocket* socket, const QByteArray& bytes);
    QByteArray response(const QByteArray& href, const QByteArray& props) const;
    QByteArray nameIn(const QByteArray& path) const;

    QByteArray collection_;
    void serveConnections();

    std::unique_ptr<QTcpServer> listener_;
    QList<Request> requests_;
    qint64 sent_ = 0;
    bool tls_ = false;
};

} // namespace testing_support
