/*
 * Adapts a CardDAV client to the interface the sync works against: most calls pass straight
 * through, while fetch() and put() turn an empty ETag into kAnyEtag, so that a later write over
 * that card still carries a condition.
 */
#pragma once

#include "data/sync/AddressBook.h"

namespace phonebook::sync {

// The address book on a CardDAV server, through the client that talks to it.
class DavAddressBook final : public AddressBook {
public:
    explicit DavAddressBook(platform::dav::CardDavClient& client) : client_(client) {}

    QString url() const override;
    CollectionState state(bool withSyncToken) override { return client_.state(withSyncToken); }
    Changes changesSince(const QString& syncToken) override { return client_.changesSince(syncToken); }
    QList<Resource> list() override { return client_.list(); }
    QList<Card> fetch(const QStringList& hrefs) override;
    bool setAside(const QString& href) const override { return client_.setAside().contains(href); }
    QByteArray put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch) override;
    void remove(const QString& href, const QByteArray& ifMatch) override { client_.remove(href, ifMatch); }
    QString hrefFor(const QString& uid) const override { return client_.hrefFor(uid); }
    int requests() const override { return client_.requests(); }

private:
    // Borrowed, not owned: the client must outlive this object.
    platform::dav::CardDavClient& client_;
};

} // namespace phonebook::sync
