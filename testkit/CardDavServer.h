#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

namespace testing_support {

// What the end-to-end sync suites do to a real CardDAV server besides
// syncing with it: make an address book, put and delete cards as a phone
// does, and read back what the server stores. Radicale and Xandikos each
// answer it, so that one case runs against both.
class CardDavServer {
public:
    virtual ~CardDavServer() = default;

    // The credentials the sync gives; empty where the server asks for none.
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // The collection's URL, ending in a slash.
    virtual QUrl url(const QString& collection) const = 0;
    virtual bool makeAddressBook(const QString& name) = 0;
    // A card put, changed or deleted as a phone does it; the HTTP status.
    // `create` puts with If-None-Match: *.
    virtual int put(const QString& collection, const QString& file, const QByteArray& vcard, bool create = true) = 0;
    virtual int remove(const QString& collection, const QString& file) = 0;
    // The cards as the server stores them, read from its storage
    // (file name -> vCard text), independent of any client.
    virtual QMap<QString, QByteArray> cards(const QString& collection) const = 0;
};

} // namespace testing_support
