#pragma once

#include "platform/dav/CardDavClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace phonebook::sync {

using platform::dav::Card;
using platform::dav::Changes;
using platform::dav::CollectionState;
using platform::dav::DavError;
using platform::dav::Resource;

// The address book the sync keeps the table in step with: all it asks of
// one, so that the same sync runs against a CardDAV server (DavAddressBook)
// and against an address book held in memory by the tests. Every call may
// throw DavError: PreconditionFailed when a card's ETag is not what the
// write names, InvalidSyncToken, Unreachable for an address book cut off.
// An address book that gives a card no ETag gives it kAnyEtag instead: a
// write over it is then made on the condition that a card is there
// (If-Match: *), after the sync compared it by content.
inline const QByteArray kAnyEtag = QByteArrayLiteral("*");

class AddressBook {
public:
    virtual ~AddressBook() = default;

    // The address book's address, without user information.
    virtual QString url() const = 0;
    // Its ctag and sync token, and whether it offers the changes since a token.
    virtual CollectionState state(bool withSyncToken) = 0;
    // What changed since a token (every card for an empty one).
    virtual Changes changesSince(const QString& syncToken) = 0;
    // Every card with its ETag.
    virtual QList<Resource> list() = 0;
    // The cards at these hrefs that are still there.
    virtual QList<Card> fetch(const QStringList& hrefs) = 0;
    // Whether fetch() left this card out on purpose (too large, say), and
    // said so to the user: the sync does not wait for it.
    virtual bool setAside(const QString& href) const
    {
        Q_UNUSED(href);
        return false;
    }
    // Writes a card: over the one with ETag `ifMatch`, or, when it is empty,
    // only where there is none. Returns its new ETag.
    virtual QByteArray put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch) = 0;
    // Deletes the card with ETag `ifMatch`; a card already gone is no error.
    virtual void remove(const QString& href, const QByteArray& ifMatch) = 0;
    // The href a new card with this UID is put at.
    virtual QString hrefFor(const QString& uid) const = 0;
    // How many requests were made.
    virtual int requests() const = 0;
};

} // namespace phonebook::sync
