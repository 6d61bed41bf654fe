#include "data/sync/DavAddressBook.h"

namespace phonebook::sync {

QString DavAddressBook::url() const { return client_.url().toString(QUrl::RemoveUserInfo); }

// A server that gives no ETags: each card it gives is kAnyEtag (the listing
// keeps the empty one, so the card is fetched and compared every time).
QList<Card> DavAddressBook::fetch(const QStringList& hrefs)
{
    QList<Card> cards = client_.fetch(hrefs);
    for (Card& card : cards)
        if (card.etag.isEmpty())
            card.etag = kAnyEtag;
    return cards;
}

QByteArray DavAddressBook::put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch)
{
    const QByteArray etag = client_.put(href, vcard, ifMatch);
    return etag.isEmpty() ? kAnyEtag : etag;
}

} // namespace phonebook::sync
