/*
 * Drives a CardDAV server over HTTP the way a client would, blocking until each reply is in.
 * Making collections, putting cards and deleting them all build a URL from the subclass's url()
 * and end in send(), which adds the subclass's credentials and returns the bare status. One
 * network manager serves all requests of an instance.
 */
#include "testkit/CardDavServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

namespace testing_support {

CardDavServer::CardDavServer() : network_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because unique_ptr needs the complete QNetworkAccessManager to delete it.
CardDavServer::~CardDavServer() = default;

quint16 CardDavServer::freePort()
{
    // Port 0 lets the system choose; the probe closes on return, so another process could take the
    // port before the caller binds it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

void CardDavServer::authorize(QNetworkRequest&) const {}

int CardDavServer::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                        const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(url);
    authorize(request);
    request.setRawHeader("User-Agent", "phone/1.0 (test)");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network_->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished will not signal again, and the loop would never quit.
    if (!reply->isFinished())
        loop.exec();
    // Without an HTTP response, as when the connection is refused, the attribute is invalid and
    // this yields 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

bool CardDavServer::makeCollection(const QString& name, const QByteArray& space, const QByteArray& type,
                                   const QByteArray& properties)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:mkcol xmlns:d=\"DAV:\" " + space +
                            "><d:set><d:prop><d:resourcetype><d:collection/>" + type + "</d:resourcetype>" +
                            properties + "</d:prop></d:set></d:mkcol>";
    return send("MKCOL", url(name), body, {{"Content-Type", "application/xml"}}) == 201;
}

bool CardDavServer::makeAddressBook(const QString& name)
{
    return makeCollection(name, "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"", "<c:addressbook/>",
                          "<d:displayname>Contacts</d:displayname>");
}

int CardDavServer::put(const QString& collection, const QString& file, const QByteArray& vcard, bool create)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "text/vcard; charset=utf-8"}};
    // With this header the server refuses to overwrite an existing card, normally with 412;
    // without it the put replaces the card.
    if (create)
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    // The collection's trailing slash matters: /u/book/ with a.vcf gives /u/book/a.vcf, but
    // /u/book would give /u/a.vcf.
    return send("PUT", url(collection).resolved(QUrl(file)), vcard, headers);
}

int CardDavServer::remove(const QString& collection, const QString& file)
{
    // The file name must not be empty, or the URL resolves to the collection itself.
    return send("DELETE", url(collection).resolved(QUrl(file)), QByteArray(), {});
}

} // namespace testing_support
