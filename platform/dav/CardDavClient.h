#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace platform::dav {

class MultiStatusReader;
struct Response;

// What went wrong talking to the server; the message is one sentence for the user.
class DavError : public Error {
public:
    enum class Kind {
        Unreachable,        // no answer: refused, no such host, TLS failed, timed out
        Unauthorized,       // 401: the user name or password
        NotAddressBook,     // the URL is no CardDAV address book
        PreconditionFailed, // 412: the card changed since we read it (If-Match / If-None-Match)
        InvalidSyncToken,   // the server no longer knows the sync token
        Server,             // any other error status, a redirect of a write, or an answer we cannot read
        TooLarge,           // an answer over its limit (Limits)
    };
    DavError(Kind kind, const QString& message, int status = 0) : Error(message), kind_(kind), status_(status) {}
    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }

private:
    Kind kind_;
    int status_;
};

// How much of a server's answer is taken, and for how long it is waited
// for: whatever a server sends, a request ends and its answer stays small.
// Generous for a real address book; tests make them small to stay quick.
struct Limits {
    qint64 listingBytes = 64 << 20;  // the listing of the cards (PROPFIND depth 1, sync-collection)
    qint64 listingCards = 50'000;   // cards in one listing
    qint64 multigetBytes = 16 << 20; // one multiget's answer (a larger one is asked for in halves)
    qint64 cardBytes = 2 << 20;      // one card (a larger one is set aside)
    qint64 answerBytes = 1 << 20;    // any other answer: the collection's state, a PUT's, an error's
    int silenceMs = 300'000;         // no byte for this long ends a request
    int deadlineMs = 600'000;        // and so does this long in all, whatever trickles in
};

// Where the address book is and who we are there. The password is held in
// memory only and sent as HTTP Basic authentication; with no user, nothing
// is sent (a server that asks answers 401: Unauthorized).
struct Connection {
    QUrl url;       // the address book collection, e.g. https://host/user/contacts/
    QString user;
    QString password;
    QString caFile; // a PEM file of further certificate authorities to trust, or empty
    Limits limits = {};
};

// A card's place on the server and the version we know of it.
struct Resource {
    QString href;    // the path, fully encoded (normalised())
    QByteArray etag; // as the server writes it, quotes included
};

struct Card {
    QString href;
    QByteArray etag;
    QByteArray data; // the vCard as stored
};

struct CollectionState {
    QByteArray ctag;           // changes whenever a card does (calendarserver getctag), may be empty
    QString syncToken;         // RFC 6578, empty when the server has none
    bool syncCollection = false; // the server offers the sync-collection report
};

// What changed in the collection since a sync token (RFC 6578).
struct Changes {
    QString syncToken;       // the token to ask with next time
    QList<Resource> changed; // added or changed, with their new ETags
    QStringList removed;     // hrefs of cards deleted
};

// A small CardDAV client (RFC 6352 over WebDAV) on QtNetwork. Each call is
// one request, made and waited for in a local event loop, so the caller reads
// like a script. TLS certificates are verified; plain http is taken only to a
// loopback address, where no password crosses a network.
class CardDavClient {
public:
    // Throws DavError (Unreachable) for a URL it will not use: not http(s),
    // http to anything but loopback, a CA file that holds no certificate.
    explicit CardDavClient(const Connection& connection);
    ~CardDavClient();

    // PROPFIND depth 0 on the collection: throws NotAddressBook unless it is
    // one. A server may read every card to answer getctag and again for
    // sync-token (Radicale does): without `withSyncToken` only the ctag is
    // asked for, and syncToken comes back empty.
    CollectionState state(bool withSyncToken = true);
    // REPORT sync-collection. An empty token asks for every card. Throws
    // InvalidSyncToken when the server has forgotten the token.
    Changes changesSince(const QString& syncToken);
    // PROPFIND depth 1: every card with its ETag.
    QList<Resource> list();
    // REPORT addressbook-multiget: the cards at these hrefs (those still
    // there). A card larger than Limits::cardBytes is not among them: it is
    // set aside (setAside()).
    QList<Card> fetch(const QStringList& hrefs);
    // PUT. With an ETag: If-Match, so a card changed meanwhile is not
    // overwritten ("*": any card there, for a server that gives no ETags);
    // without: If-None-Match: *, so none is. Throws
    // PreconditionFailed (412) when the condition fails. Returns the new ETag,
    // asked for with a PROPFIND when the server's answer does not carry it.
    QByteArray put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch);
    // DELETE with If-Match (none when `ifMatch` is empty). A card already gone is no error.
    void remove(const QString& href, const QByteArray& ifMatch);

    // The href a new card with this UID is put at, inside the collection.
    QString hrefFor(const QString& uid) const;
    // One spelling of an href (a path or a URL, encoded or not): the path, fully encoded.
    QString normalised(const QString& href) const;
    // How many requests this client has made.
    int requests() const { return requests_; }
    // The cards not taken on purpose, by href, with why (too large).
    const QHash<QString, QString>& setAside() const { return setAside_; }
    // What the user should hear of the server besides the sync's summary:
    // hrefs outside the collection ignored, no ETags, cards set aside. One
    // line each, however often it was met.
    QStringList notices() const;
    const QUrl& url() const { return url_; }

private:
    struct Answer {
        int status = 0;
        QByteArray body; // kept only when no reader took it
        QByteArray etag;
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    // One request, followed on through redirects to the same server, waited
    // for at most the deadline. A 2xx answer's body goes to `reader` as it
    // comes (no more than `cap` bytes in all) or, without one, into
    // Answer::body (Limits::answerBytes at most); any other status throws.
    Answer send(const QByteArray& method, const QString& href, const QByteArray& body, const Headers& headers,
                qint64 cap = 0, MultiStatusReader* reader = nullptr);
    // A request whose 207 answer goes to `take`, one response at a time;
    // returns the answer's sync token. Throws DavError for anything else.
    QString readMultiStatus(const QByteArray& method, const QString& href, const QByteArray& body,
                            const Headers& headers, qint64 cap, const std::function<void(Response&&)>& take);
    void fetchInto(const QStringList& hrefs, QList<Card>& cards);
    QByteArray etagOf(const QString& href);
    // A response's ETag, empty (and noted) when it has none.
    QByteArray etagIn(const Response& response);
    // Throws once a listing has named more than Limits::listingCards.
    void countListed(qint64 listed) const;
    // The href as normalised() spells it, when it names a resource directly
    // inside the collection; else empty (for an href elsewhere, noted).
    QString inside(const QString& href);
    void noteNoEtag();

    QUrl url_;
    Limits limits_;
    QByteArray authorization_; // empty: none sent
    std::unique_ptr<QNetworkAccessManager> network_;
    int requests_ = 0;
    QHash<QString, QString> setAside_;
    QStringList outside_;     // hrefs ignored, as the server wrote them (the first few)
    qint64 outsideNow_ = 0;   // ignored in the answer being read
    qint64 outsideCount_ = 0; // the most ignored in one answer
    bool noEtag_ = false;
};

// Is this host a loopback address ("localhost", 127.0.0.0/8, ::1)?
bool isLoopback(const QString& host);

} // namespace platform::dav
