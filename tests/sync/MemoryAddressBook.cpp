/*
 * Plays an address book server in memory that can fail on cue. Each call that stands for a round
 * trip puts its work between request() and afterRequest(): the first counts it, runs a planned
 * callback and may throw before anything is done, the second may throw once the work has taken
 * effect. Each change to the cards also appends the href to one log, whose length serves as ctag
 * and sync token, so a change kept out of the log would go unnoticed by the sync.
 */
#include "tests/sync/MemoryAddressBook.h"

#include <QSet>
#include <QUrl>

namespace testing_support {

using phonebook::sync::Card;
using phonebook::sync::Changes;
using phonebook::sync::CollectionState;
using phonebook::sync::DavError;
using phonebook::sync::Resource;

void MemoryAddressBook::changed(const QString& href)
{
    log_ << href;
}

void MemoryAddressBook::write(const QString& file, const QByteArray& vcard)
{
    const QString href = hrefOf(file);
    // One counter serves all cards, so an ETag never comes back: a card erased and written again
    // under the same href gets a new one.
    cards_[href] = Stored{"\"" + QByteArray::number(++version_) + "\"", vcard};
    changed(href);
}

void MemoryAddressBook::erase(const QString& file)
{
    // Erasing a file that is not there logs nothing, so the ctag and the sync token stay as they
    // were.
    if (cards_.remove(hrefOf(file)))
        changed(hrefOf(file));
}

void MemoryAddressBook::cutOffAfter(int count, bool done)
{
    // Kept as an absolute request number: after 5 requests a count of 2 cuts off the 7th. A count
    // of 0 or less disarms it.
    cutAt_ = count > 0 ? requests_ + count : 0;
    cutDone_ = done;
}

void MemoryAddressBook::beforeRequest(int count, std::function<void()> call)
{
    callAt_ = count > 0 ? requests_ + count : 0;
    call_ = std::move(call);
}

void MemoryAddressBook::request()
{
    ++requests_;
    if (requests_ == callAt_ && call_) {
        // Both fields are cleared before the call runs, so the callback can plan the next one with
        // beforeRequest() without losing it on return.
        callAt_ = 0;
        std::exchange(call_, {})();
    }
    if (requests_ == cutAt_ && !cutDone_) {
        cutAt_ = 0;
        throw DavError(DavError::Kind::Unreachable, QStringLiteral("cut off before the request"));
    }
}

void MemoryAddressBook::afterRequest()
{
    if (requests_ == cutAt_) {
        cutAt_ = 0;
        throw DavError(DavError::Kind::Unreachable, QStringLiteral("cut off before the answer"));
    }
}

CollectionState MemoryAddressBook::state(bool withSyncToken)
{
    request();
    CollectionState s;
    s.ctag = "c" + QByteArray::number(log_.size());
    s.syncCollection = syncCollection_;
    if (syncCollection_ && withSyncToken)
        s.syncToken = token();
    afterRequest();
    return s;
}

Changes MemoryAddressBook::changesSince(const QString& syncToken)
{
    request();
    if (!syncCollection_)
        throw DavError(DavError::Kind::Server, QStringLiteral("no sync-collection"), 403);
    qsizetype from = 0;
    if (!syncToken.isEmpty()) {
        bool ok = false;
        from = syncToken.mid(1).toLongLong(&ok);
        if (!ok || !syncToken.startsWith(u't') || from < forgotten_ || from > log_.size())
            throw DavError(DavError::Kind::InvalidSyncToken, QStringLiteral("the server no longer knows the sync token"));
    }
    Changes changes;
    changes.syncToken = token();
    QSet<QString> seen;
    // A token is a position in the log: with five changes logged, "t3" yields the last two. An
    // empty token asks for a first listing, which is every card and no removals.
    const QList<QString> since = syncToken.isEmpty() ? cards_.keys() : log_.mid(from);
    for (const QString& href : since) {
        // An href changed several times is reported once, by its present state, so a card both
        // created and erased since the token comes as removed.
        if (seen.contains(href))
            continue;
        seen.insert(href);
        const auto card = cards_.constFind(href);
        if (card != cards_.cend())
            changes.changed << Resource{href, card->etag};
        else
            changes.removed << href;
    }
    afterRequest();
    return changes;
}

QList<Resource> MemoryAddressBook::list()
{
    request();
    QList<Resource> all;
    for (auto card = cards_.cbegin(); card != cards_.cend(); ++card)
        all << Resource{card.key(), card->etag};
    afterRequest();
    return all;
}

QList<Card> MemoryAddressBook::fetch(const QStringList& hrefs)
{
    request();
    QList<Card> found;
    for (const QString& href : hrefs) {
        const auto card = cards_.constFind(href);
        if (card != cards_.cend())
            found << Card{href, card->etag, card->data};
    }
    afterRequest();
    return found;
}

QByteArray MemoryAddressBook::put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch)
{
    request();
    const auto card = cards_.constFind(href);
    // An empty ifMatch means create only, so an existing card refuses it; otherwise the card must
    // exist with exactly that ETag.
    if (ifMatch.isEmpty() ? card != cards_.cend() : card == cards_.cend() || card->etag != ifMatch)
        throw DavError(DavError::Kind::PreconditionFailed, QStringLiteral("PUT %1: the card changed (412)").arg(href), 412);
    cards_[href] = Stored{"\"" + QByteArray::number(++version_) + "\"", vcard};
    changed(href);
    // The card is stored and logged by now, so a cut in afterRequest() leaves the write done and
    // its ETag unknown to the caller.
    const QByteArray etag = cards_[href].etag;
    afterRequest();
    return etag;
}

void MemoryAddressBook::remove(const QString& href, const QByteArray& ifMatch)
{
    request();
    const auto card = cards_.constFind(href);
    // Deleting a card that is already gone succeeds without a log entry; an empty ifMatch deletes
    // whatever is there.
    if (card != cards_.cend()) {
        if (!ifMatch.isEmpty() && card->etag != ifMatch)
            throw DavError(DavError::Kind::PreconditionFailed, QStringLiteral("DELETE %1: the card changed (412)").arg(href),
                           412);
        cards_.remove(href);
        changed(href);
    }
    afterRequest();
}

QString MemoryAddressBook::hrefFor(const QString& uid) const
{
    // The encoding keeps a UID within one path segment: "a/b" becomes /book/a%2Fb.vcf.
    return hrefOf(QString::fromLatin1(QUrl::toPercentEncoding(uid + QStringLiteral(".vcf"))));
}

} // namespace testing_support
