/*
 * Speaks CardDAV to one address book collection over HTTP. A call such as list() or fetch() builds
 * a small XML body and hands it to send(), which returns the answer or throws a DavError;
 * parseMultiStatus() then turns the XML into responses whose properties are looked up by qualified
 * name. Hrefs the server reports go through normalised() before they are compared or returned, so
 * one card has one spelling throughout. The constructor fixes the collection URL and the
 * Authorization header that the requests share. send() waits in a local event loop, so a Qt
 * application object must exist first.
 */
#include "platform/dav/CardDavClient.h"

#include "platform/dav/MultiStatus.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace platform::dav {

namespace {

// How long a request may go without the server sending anything. Generous:
// a server answers its first report on a large address book only once it has
// read every card (Radicale takes a minute for 10,000 on a busy machine).
constexpr int kTransferTimeoutMs = 300'000;

const QByteArray kXml = QByteArrayLiteral("application/xml; charset=utf-8");

// The hrefs go into the XML body as text, so each is escaped first: a bare ampersand in a path
// would make the whole request malformed.
QByteArray hrefElements(const QStringList& hrefs)
{
    QByteArray out;
    for (const QString& href : hrefs)
        out += "<d:href>" + href.toHtmlEscaped().toUtf8() + "</d:href>";
    return out;
}

// Names a request in error messages by method and path only, as in "PUT /user/contacts/a.vcf"; the
// host and any query are left out.
QString describe(const QByteArray& method, const QUrl& url)
{
    return QString::fromLatin1(method) + u' ' + url.path(QUrl::FullyEncoded);
}

// How many times one request is sent on to another place on the same server.
constexpr int kMostRedirects = 5;

// The same scheme, host and port: the one server the password was given for.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultPort) == b.port(defaultPort);
}

// Cuts a URL down to its scheme, host and port for a message; toDisplayString() also leaves out a
// password.
QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

} // namespace

QString CardDavClient::normalised(const QString& href) const
{
    // Servers may write an href as a path or a whole URL, and encode the
    // same character or not: one spelling for each, the path fully encoded.
    const QString path = url_.resolved(QUrl(href)).path(QUrl::FullyDecoded);
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

bool isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

CardDavClient::CardDavClient(const Connection& connection)
    : url_(connection.url), network_(std::make_unique<QNetworkAccessManager>())
{
    // These checks come before any request is made, so an address that is refused never sees the
    // password.
    const QString scheme = url_.scheme().toLower();
    if (!url_.isValid() || url_.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("'%1' is not an http or https address").arg(url_.toDisplayString()));
    if (scheme == u"http" && !isLoopback(url_.host()))
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("plain http is only taken to this machine (a loopback address); use https for %1")
                           .arg(url_.host()));
    // The collection's URL ends with a slash, so cards resolve inside it.
    if (!url_.path().endsWith(u'/'))
        url_.setPath(url_.path() + u'/');
    // The user and password come from the Connection's own fields; any written into the URL are
    // dropped here, so they do not turn up in later requests or messages.
    url_.setUserInfo(QString());
    if (!connection.caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(connection.caFile);
        // fromPath() reports a missing or unreadable file just as an empty list. Stopping here
        // names the file, where going on would end in a less telling TLS failure at the first
        // request.
        if (authorities.isEmpty())
            throw DavError(DavError::Kind::Unreachable,
                           QStringLiteral("no certificate could be read from '%1'").arg(connection.caFile));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Adds to the authorities the configuration already holds instead of replacing them, so a
        // server with a publicly issued certificate still verifies.
        tls.addCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // Built once and sent with each request from the start, without waiting for the server to ask
    // with a 401.
    authorization_ = "Basic " + (connection.user + u':' + connection.password).toUtf8().toBase64();
    // Answers are read as they come; no cookies, no cache, no proxy from the
    // environment for a loopback server. Redirects are followed by send()
    // alone: Qt would send the Authorization header on to any server a
    // redirect names, and make a PROPFIND or REPORT a GET.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Defined here and not in the header, where QNetworkAccessManager is only declared: the unique_ptr
// needs the complete type to delete it.
CardDavClient::~CardDavClient() = default;

QString CardDavClient::hrefFor(const QString& uid) const
{
    // The UID is encoded before it is joined to the path, since a question mark or hash in it
    // would otherwise be read as the start of a query or fragment. In the collection /u/c/, the
    // UID "a?b" gives "/u/c/a%3Fb.vcf". Going through normalised() makes the result comparable
    // with hrefs the server lists.
    return normalised(url_.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(uid + QStringLiteral(".vcf"))));
}

// The one way out to the network. It repeats the request while the server redirects it within the
// same origin, then sorts failures into DavError kinds, so callers deal only with answers that
// passed those checks. An empty href means the collection itself.
CardDavClient::Answer CardDavClient::send(const QByteArray& method, const QString& href, const QByteArray& body,
                                          const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    const QUrl asked = href.isEmpty() ? url_ : url_.resolved(QUrl(href));
    QUrl target = asked;
    // Holds the reply of the current round. Resetting it for the next redirect, returning or
    // throwing all hand the old reply to deleteLater(), so no path needs its own clean-up.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    Answer answer;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(target);
        request.setTransferTimeout(kTransferTimeoutMs);
        request.setRawHeader("Authorization", authorization_);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // Counted per request put on the wire, so a call that is redirected once adds two.
        ++requests_;
        owner.reset(network_->sendCustomRequest(request, method, body));
        QEventLoop loop;
        QObject::connect(owner.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that had finished before the connection was made would never emit finished()
        // again, and the loop would wait for ever. Keyboard and mouse events are held back while
        // waiting, so the user cannot start another action in the middle of this one; timers and
        // repaints still run.
        if (!owner->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The attribute is missing when no HTTP answer came, which toInt() turns into 0. That
        // leaves the loop below and is reported as Unreachable further down.
        answer.status = owner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // 304 lies in the 3xx range but means "not modified", not "go elsewhere"; and without a
        // Location there is nowhere to go.
        if (answer.status < 300 || answer.status >= 400 || answer.status == 304 || !owner->hasRawHeader("Location"))
            break;
        // Sent on elsewhere: the same request again, method and body kept,
        // but only to the server the password is for (an https one never
        // on to plain http).
        const QUrl next = target.resolved(QUrl::fromEncoded(owner->rawHeader("Location")));
        // Checked before the next round, because that round would already carry the Authorization
        // header.
        if (!sameOrigin(next, target))
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server at %1 sends %2 on to %3, another server, which is not given the "
                                          "password; sync with %4 if the address book is there")
                               .arg(originOf(target), describe(method, target), originOf(next),
                                    next.toDisplayString()),
                           answer.status);
        // The count starts at 0, so redirects after the first five requests are followed, and a
        // redirect in answer to the sixth is the one that throws. This also ends a loop of
        // redirects.
        if (redirects == kMostRedirects)
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server sent %1 on elsewhere more than %2 times")
                               .arg(describe(method, asked))
                               .arg(kMostRedirects),
                           answer.status);
        target = next;
    }
    QNetworkReply* reply = owner.get();
    answer.body = reply->readAll();
    answer.etag = reply->rawHeader("ETag");
    // Qt reports a transfer timeout as a cancelled operation. This must come before the general
    // test for status 0, which would otherwise give the user Qt's wording without the time waited,
    // 300 seconds.
    if (answer.status == 0 && reply->error() == QNetworkReply::OperationCanceledError)
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("the server at %1 did not answer %2 within %3 seconds")
                           .arg(target.host(), describe(method, target))
                           .arg(kTransferTimeoutMs / 1000));
    if (answer.status == 0)
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("cannot reach the server at %1: %2").arg(target.host(), reply->errorString()));
    if (answer.status == 401)
        throw DavError(DavError::Kind::Unauthorized,
                       QStringLiteral("the server refused the user name or password (401)"), 401);
    if (answer.status == 412)
        throw DavError(DavError::Kind::PreconditionFailed,
                       QStringLiteral("%1: the card changed on the server meanwhile (412)").arg(describe(method, target)),
                       412);
    // The server names the failed condition in its error body, and this goes by that name, not by
    // one exact status. It has to stand before the general error test, or a forgotten token would
    // look like any other server error and the caller could not tell that it should start afresh.
    if (answer.status >= 400 && method == "REPORT" && answer.body.contains("valid-sync-token"))
        throw DavError(DavError::Kind::InvalidSyncToken, QStringLiteral("the server no longer knows the sync token"),
                       answer.status);
    // A 404 to a DELETE is let through: the card is gone, which is what remove() wanted.
    if (answer.status >= 400 && !(method == "DELETE" && answer.status == 404))
        throw DavError(DavError::Kind::Server,
                       QStringLiteral("the server answered %1 with %2 %3")
                           .arg(describe(method, target))
                           .arg(answer.status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
                       answer.status);
    return answer;
}

CollectionState CardDavClient::state(bool withSyncToken)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>"
                            "<d:resourcetype/><cs:getctag/>"
                            + QByteArray(withSyncToken ? "<d:sync-token/>" : "")
                            + "<d:supported-report-set/></d:prop></d:propfind>";
    Answer answer;
    try {
        answer = send("PROPFIND", QString(), body, {{"Depth", "0"}, {"Content-Type", kXml}});
    } catch (const DavError& e) {
        // These statuses mean that the address answers but holds no collection we can read, so the
        // user is told about the URL. Others, such as 500 or a refused password, are passed on
        // unchanged by the bare rethrow.
        if (e.kind() == DavError::Kind::Server && (e.status() == 404 || e.status() == 405 || e.status() == 403))
            throw DavError(DavError::Kind::NotAddressBook,
                           QStringLiteral("%1 is not an address book (the server answered %2)")
                               .arg(url_.toDisplayString())
                               .arg(e.status()),
                           e.status());
        throw;
    }
    const QString notBook = QStringLiteral("%1 is not an address book").arg(url_.toDisplayString());
    // A WebDAV server answers PROPFIND with 207; an ordinary web page's 200 would get past send()
    // and is turned away here.
    if (answer.status != 207)
        throw DavError(DavError::Kind::NotAddressBook, notBook + QStringLiteral(" (no WebDAV collection)"));
    MultiStatus status;
    try {
        status = parseMultiStatus(answer.body);
    } catch (const Error& e) {
        // The parser throws a plain Error; it is turned into a DavError so that callers can go by
        // kind().
        throw DavError(DavError::Kind::NotAddressBook, notBook + QStringLiteral(": ") + e.message());
    }
    if (status.responses.isEmpty())
        throw DavError(DavError::Kind::NotAddressBook, notBook);
    // Depth 0 asks about the collection alone, so the first response is the one that describes it.
    const Response& self = status.responses.first();
    // A property the server did not return comes back as an empty Property, which has no
    // descendants and so fails the test below.
    const Property type = self.props.value(qualified(kDav, QStringLiteral("resourcetype")));
    if (!type.descendants.contains(qualified(kCardDav, QStringLiteral("addressbook"))))
        throw DavError(DavError::Kind::NotAddressBook, notBook);
    CollectionState result;
    result.ctag = self.props.value(qualified(kCalendarServer, QStringLiteral("getctag"))).text.trimmed().toUtf8();
    result.syncToken = self.props.value(qualified(kDav, QStringLiteral("sync-token"))).text.trimmed();
    // The report's name sits several elements deep in this property; descendants lists names from
    // all depths in one flat list, so a simple search finds it.
    result.syncCollection = self.props.value(qualified(kDav, QStringLiteral("supported-report-set")))
                                .descendants.contains(qualified(kDav, QStringLiteral("sync-collection")));
    return result;
}

Changes CardDavClient::changesSince(const QString& syncToken)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>"
                            + syncToken.toHtmlEscaped().toUtf8()
                            + "</d:sync-token><d:sync-level>1</d:sync-level>"
                              "<d:prop><d:getetag/></d:prop></d:sync-collection>";
    // Sync level 1 in the body limits the report to the collection's direct members. The token is
    // escaped because it is the server's own text and may hold characters that XML reserves.
    const Answer answer = send("REPORT", QString(), body, {{"Content-Type", kXml}});
    const MultiStatus status = parseMultiStatus(answer.body);
    Changes changes;
    changes.syncToken = status.syncToken;
    const QString self = normalised(url_.path(QUrl::FullyEncoded));
    for (const Response& response : status.responses) {
        const QString href = normalised(response.href);
        // The report may name the collection itself, which is no card and must not reach the
        // caller as a changed one.
        if (response.href.isEmpty() || href == self)
            continue;
        // A deleted card has a 404 on the response itself, not inside a propstat, and so carries
        // no properties.
        if (response.status == 404) {
            changes.removed << href;
            continue;
        }
        const auto etag = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
        if (etag != response.props.cend())
            changes.changed << Resource{href, etag->text.trimmed().toUtf8()};
    }
    return changes;
}

QList<Resource> CardDavClient::list()
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>";
    const Answer answer = send("PROPFIND", QString(), body, {{"Depth", "1"}, {"Content-Type", kXml}});
    QList<Resource> cards;
    const QString self = normalised(url_.path(QUrl::FullyEncoded));
    for (const Response& response : parseMultiStatus(answer.body).responses) {
        const QString href = normalised(response.href);
        // With depth 1 the collection is listed along with its members.
        if (href == self)
            continue;
        const Property type = response.props.value(qualified(kDav, QStringLiteral("resourcetype")));
        // A collection nested in this one is no card either, though it may well have an ETag.
        if (type.descendants.contains(qualified(kDav, QStringLiteral("collection"))))
            continue;
        const auto etag = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
        if (etag != response.props.cend())
            cards << Resource{href, etag->text.trimmed().toUtf8()};
    }
    return cards;
}

QList<Card> CardDavClient::fetch(const QStringList& hrefs)
{
    // With nothing to ask for, no request is made.
    if (hrefs.isEmpty())
        return {};
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                            "<d:prop><d:getetag/><c:address-data/></d:prop>"
                            + hrefElements(hrefs) + "</c:addressbook-multiget>";
    const Answer answer = send("REPORT", QString(), body, {{"Depth", "1"}, {"Content-Type", kXml}});
    // The result may be shorter than the request and follows the server's order, so match cards by
    // href, not by position.
    QList<Card> cards;
    for (const Response& response : parseMultiStatus(answer.body).responses) {
        const auto data = response.props.constFind(qualified(kCardDav, QStringLiteral("address-data")));
        const auto etag = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
        if (data == response.props.cend() || etag == response.props.cend())
            continue; // gone since it was listed
        cards << Card{normalised(response.href), etag->text.trimmed().toUtf8(), data->text.toUtf8()};
    }
    return cards;
}

QByteArray CardDavClient::etagOf(const QString& href)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>";
    const Answer answer = send("PROPFIND", href, body, {{"Depth", "0"}, {"Content-Type", kXml}});
    // Takes the first ETag found; the result is empty when the server gives none, so a caller must
    // be ready for a card without a known version.
    for (const Response& response : parseMultiStatus(answer.body).responses) {
        const auto etag = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
        if (etag != response.props.cend())
            return etag->text.trimmed().toUtf8();
    }
    return {};
}

QByteArray CardDavClient::put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "text/vcard; charset=utf-8"}};
    // One of the two conditions is always sent, so an empty `ifMatch` means "create only" and
    // cannot replace an existing card.
    if (ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch));
    const Answer answer = send("PUT", href, vcard, headers);
    // A server that changed the card as it stored it sends no ETag (RFC 6352 6.3.2.3).
    return answer.etag.isEmpty() ? etagOf(href) : answer.etag;
}

void CardDavClient::remove(const QString& href, const QByteArray& ifMatch)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch));
    // The answer itself is not needed: send() throws for a failure, including a 412 when the card
    // has changed.
    send("DELETE", href, QByteArray(), headers);
}

} // namespace platform::dav
