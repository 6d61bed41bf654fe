#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

namespace testing_support {

// What the end-to-end sync suites do to a real CardDAV server besides
// syncing with it: make an address book, put and delete cards as a phone
// does, and read back what the server stores. Radicale and Xandikos each
// answer it, so that one case runs against both; the requests a phone sends
// are written here once, and each server says only where its collections
// are, how a request shows who sends it, and how its storage is read.
class CardDavServer {
public:
    CardDavServer();
    virtual ~CardDavServer();

    // The credentials the sync gives; empty where the server asks for none.
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // The collection's URL, ending in a slash.
    virtual QUrl url(const QString& collection) const = 0;
    // An address book made over HTTP as a client would (extended MKCOL, RFC 5689).
    bool makeAddressBook(const QString& name);
    // A card put, changed or deleted as a phone does it; the HTTP status.
    // `create` puts with If-None-Match: *.
    int put(const QString& collection, const QString& file, const QByteArray& vcard, bool create = true);
    int remove(const QString& collection, const QString& file);
    // The cards as the server stores them, read from its storage
    // (file name -> vCard text), independent of any client.
    virtual QMap<QString, QByteArray> cards(const QString& collection) const = 0;

protected:
    // A port on 127.0.0.1 free a moment ago; 0 when none could be had.
    static quint16 freePort();
    // What a request carries to say who sends it (none by default).
    virtual void authorize(QNetworkRequest& request) const;
    // An extended MKCOL of a collection of `type` (an element in the
    // namespace `space` declares), with `properties` set; true on 201.
    bool makeCollection(const QString& name, const QByteArray& space, const QByteArray& type,
                        const QByteArray& properties);
    // The request sent and waited for (in a local event loop); the HTTP status.
    int send(const QByteArray& method, const QUrl& url, const QByteArray& body,
             const QList<std::pair<QByteArray, QByteArray>>& headers);

private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace testing_support
