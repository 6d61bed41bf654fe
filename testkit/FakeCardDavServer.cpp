/*
 * Answers CardDAV requests from an in-memory map of cards on a loopback port. Each accepted socket
 * goes to read(), which waits for a whole request, records it, offers it to the `answer` hook and
 * otherwise lets serve() build the reply. send() then writes that reply and closes the connection,
 * except for a silent one. The work happens in slots of the listener, sockets and timers, so it
 * needs a running event loop. port() and url() need a listener, so listen() or listenTls() comes
 * first.
 */
#include "testkit/FakeCardDavServer.h"

#include "testkit/HttpRequest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace testing_support {

namespace {

// Target size of one piece of filler; send() stops queueing more once four of these wait in the
// socket.
constexpr qint64 kChunk = 64 * 1024;

// The carriage returns are replaced last: done before toHtmlEscaped(), the ampersand of the
// reference would itself be escaped.
QByteArray escaped(const QByteArray& text)
{
    // Carriage returns as references, or XML would make each line end a bare LF.
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8().replace("\r", "&#13;");
}

const QByteArray kOpen = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<d:multistatus xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\" "
                         "xmlns:cs=\"http://calendarserver.org/ns/\">";
const QByteArray kClose = "</d:multistatus>";

} // namespace

// Each line in `headers` must bring its own CRLF, since send() adds only the blank line after the
// head.
FakeCardDavServer::Reply FakeCardDavServer::reply(int status, const QByteArray& body, const QByteArray& headers)
{
    Reply r;
    r.head = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/xml; charset=utf-8\r\n"
             + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers;
    r.body = body;
    return r;
}

// With no Content-Length the closing of the connection marks the end, so `filler` can be huge
// without being built up front.
FakeCardDavServer::Reply FakeCardDavServer::streamed(const QByteArray& body, qint64 filler, const QByteArray& fill,
                                                     const QByteArray& tail)
{
    Reply r;
    r.head = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\nConnection: close\r\n";
    r.body = body;
    r.filler = filler;
    r.fill = fill;
    r.tail = tail;
    return r;
}

// The tag is the first 16 hex digits of the SHA-1, so it depends on the content alone: writing the
// same bytes again gives the same tag. The quotes are part of the value, which lets serve()
// compare it with If-Match directly.
QByteArray FakeCardDavServer::etagOf(const QByteArray& card)
{
    return '"' + QCryptographicHash::hash(card, QCryptographicHash::Sha1).toHex().left(16) + '"';
}

FakeCardDavServer::FakeCardDavServer(QByteArray collection) : collection_(std::move(collection)) {}

// Connects to the object in listener_, so it has to run after listener_ is set and again for each
// new listener.
void FakeCardDavServer::serveConnections()
{
    QObject::connect(listener_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
        while (QTcpSocket* socket = listener_->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Bytes that came before readyRead was connected may raise no further signal, so they
            // are read here.
            if (socket->bytesAvailable() > 0)
                read(socket);
        }
    });
}

bool FakeCardDavServer::listen()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    listener_ = std::make_unique<QTcpServer>();
    serveConnections();
    return listener_->listen(QHostAddress::LocalHost, 0);
}

bool FakeCardDavServer::listenTls(const QString& certificate, const QString& key)
{
    QFile keyFile(key);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificate);
    // Returns before listener_ and tls_ are touched, so a failed load leaves the object as it was.
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // Held as a plain QTcpServer from here on, so connections are handled by the same code with
    // and without TLS; tls_ only changes the scheme in url().
    listener_ = std::move(server);
    tls_ = true;
    serveConnections();
    return listener_->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeCardDavServer::url() const
{
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QString::fromUtf8(collection_));
    return url;
}

// With the default collection, "/alice/contacts/a%20b.vcf" gives "a b.vcf". The collection itself
// and a path outside it both give an empty name, so serve() compares the path again to tell them
// apart.
QByteArray FakeCardDavServer::nameIn(const QByteArray& path) const
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    return decoded.startsWith(collection_) ? decoded.mid(collection_.size()) : QByteArray();
}

// `props` goes in as it is and must already be XML; only the href is escaped here.
QByteArray FakeCardDavServer::response(const QByteArray& href, const QByteArray& props) const
{
    return "<d:response><d:href>" + escaped(href) + "</d:href><d:propstat><d:prop>" + props
           + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

void FakeCardDavServer::read(QTcpSocket* socket)
{
    // Runs at each arrival of data and gives nothing until the request is complete.
    const std::optional<HttpRequest> got = takeHttpRequest(socket);
    if (!got)
        return;
    Request request{got->method,          got->target,      got->header("depth"), got->header("authorization"),
                    got->header("if-match"), got->header("if-none-match"), got->body};
    // Recorded before `answer` runs, so the hook already finds this request in requests().
    requests_.append(request);
    std::optional<Reply> taken = answer ? answer(request) : std::nullopt;
    send(socket, taken ? *taken : serve(request));
}

FakeCardDavServer::Reply FakeCardDavServer::serve(const Request& request)
{
    if (!password.isEmpty() && request.authorization != "Basic " + ("alice:" + password).toBase64())
        return reply(401, {}, "WWW-Authenticate: Basic realm=\"contacts\"\r\n");
    const QByteArray name = nameIn(request.path);
    const bool self = name.isEmpty() && QByteArray::fromPercentEncoding(request.path) == collection_;
    auto etagProp = [&](const QByteArray& card) {
        return etags ? "<d:getetag>" + etagOf(card) + "</d:getetag>" : QByteArray();
    };
    if (request.method == "PROPFIND") {
        if (self) {
            // The ctag is a hash over names and contents. QMap keeps its keys sorted, so the same
            // cards give the same ctag whatever order they were added in.
            QByteArray state;
            for (auto card = cards.cbegin(); card != cards.cend(); ++card)
                state += card.key() + '\n' + card.value();
            QByteArray body = kOpen
                              + response(collection_, "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>"
                                                          + (ctag ? "<cs:getctag>" + etagOf(state) + "</cs:getctag>"
                                                                  : QByteArray()));
            // Any other depth, or none, describes the collection alone.
            if (request.depth == "1") {
                for (auto card = cards.cbegin(); card != cards.cend(); ++card)
                    body += response(collection_ + QUrl::toPercentEncoding(QString::fromUtf8(card.key())),
                                     etagProp(card.value()) + "<d:resourcetype/>");
                // These keep their fixed ETag even when `etags` is false.
                for (const QByteArray& href : extraHrefs)
                    body += response(href, "<d:getetag>\"x\"</d:getetag><d:resourcetype/>");
            }
            return reply(207, body + kClose);
        }
        // What is left is a single card; a path outside the collection has an empty name and
        // normally ends here as 404.
        if (!cards.contains(name))
            return reply(404);
        return reply(207, kOpen + response(request.path, etagProp(cards.value(name))) + kClose);
    }
    // The body is searched for the literal d:href tag, not parsed as XML, so the client has to use
    // the prefix d. Every REPORT is treated as a multiget.
    if (request.method == "REPORT") {
        QByteArray body = kOpen;
        static const QRegularExpression href(QStringLiteral("<d:href>([^<]*)</d:href>"));
        for (auto m = href.globalMatch(QString::fromUtf8(request.body)); m.hasNext();) {
            const QByteArray asked = QString(m.next().captured(1)).replace(QStringLiteral("&amp;"), QStringLiteral("&")).toUtf8();
            const QByteArray card = nameIn(asked);
            // A missing card gets its own 404 inside the 207, so the other cards of the same
            // request still arrive.
            if (multigetDelivers && cards.contains(card))
                body += response(asked, etagProp(cards.value(card)) + "<card:address-data>" + escaped(cards.value(card))
                                            + "</card:address-data>");
            else
                body += "<d:response><d:href>" + escaped(asked) + "</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>";
        }
        return reply(207, body + kClose);
    }
    if (request.method == "PUT" || request.method == "DELETE") {
        const bool exists = cards.contains(name);
        // If-None-Match "*" refuses to overwrite, If-Match "*" refuses to create, and a specific
        // tag must equal the stored card's. A specific tag for a card that is gone is refused too,
        // so such a DELETE gets 412, not 404.
        const bool refused = (request.ifNoneMatch == "*" && exists)
                             || (request.ifMatch == "*" && !exists)
                             || (!request.ifMatch.isEmpty() && request.ifMatch != "*"
                                 && (!exists || etagOf(cards.value(name)) != request.ifMatch));
        // Checked before `refused`, so an unusable name gets 403 whatever the conditions say. The
        // empty name covers the collection itself as well as paths outside it.
        if (name.isEmpty() || name.contains('/'))
            return reply(403);
        if (refused)
            return reply(412);
        if (request.method == "DELETE") {
            if (!exists)
                return reply(404);
            cards.remove(name);
            return reply(204);
        }
        cards.insert(name, request.body);
        // `exists` was taken before the insert, so it still tells a new card (201) from a replaced
        // one (204).
        return reply(exists ? 204 : 201, {}, etags ? "ETag: " + etagOf(request.body) + "\r\n" : QByteArray());
    }
    return reply(405);
}

void FakeCardDavServer::write(QTcpSocket* socket, const QByteArray& bytes)
{
    // Counts bytes when they are queued on the socket, not when the client has read them.
    sent_ += bytes.size();
    socket->write(bytes);
}

void FakeCardDavServer::send(QTcpSocket* socket, const Reply& reply)
{
    if (reply.silent)
        return;
    write(socket, reply.head + "\r\n");
    // Only the body is slowed, the head having gone out whole; `filler` is not used in this mode.
    // A 300-byte body at 10 ms takes about 3 seconds, and one more tick closes the connection. The
    // timer is a child of the socket and goes with it.
    if (reply.trickleMs > 0) {
        auto* timer = new QTimer(socket);
        auto left = std::make_shared<QByteArray>(reply.body + reply.tail);
        qint64* sent = &sent_;
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left, sent] {
            if (left->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(left->left(1));
            ++*sent;
            left->remove(0, 1);
        });
        timer->start(reply.trickleMs);
        return;
    }
    write(socket, reply.body);
    // The filler is made as the client takes it: never more than a few
    // chunks wait in memory, however large the answer.
    auto left = std::make_shared<qint64>(reply.filler);
    // Whole repetitions only, so the pattern runs on unbroken from chunk to chunk: a 3-byte fill
    // is repeated 21845 times, making 65535 bytes. A fill longer than kChunk is used once per
    // chunk.
    const QByteArray chunk = reply.fill.repeated(std::max<qint64>(1, kChunk / std::max<qsizetype>(1, reply.fill.size())));
    const QByteArray tail = reply.tail;
    auto more = [this, socket, left, chunk, tail] {
        while (*left > 0 && socket->bytesToWrite() < 4 * kChunk) {
            // The last piece is cut to what remains: 100000 bytes of a one-byte fill go out as
            // 65536 and then 34464.
            const qint64 n = std::min<qint64>(*left, chunk.size());
            write(socket, chunk.first(n));
            *left -= n;
        }
        // bytesWritten goes on firing while the tail drains, so -1 marks the end as done; left at
        // 0, the tail would be sent again. disconnectFromHost() closes only after the queued bytes
        // are written.
        if (*left == 0) {
            *left = -1;
            write(socket, tail);
            socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

} // namespace testing_support
