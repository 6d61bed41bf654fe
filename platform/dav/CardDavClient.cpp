/*
 * Reads and changes the cards of one address book on a CardDAV server. Each operation goes through
 * send(), which blocks in an event loop of its own, follows redirects and turns failures into
 * DavError. Operations answered with a multistatus pass through readMultiStatus(), which gives
 * each response to a lambda of the operation. Hrefs named by the server are filtered by inside()
 * and leave it in the spelling of normalised(), which serves as their key. What was passed over on
 * the way gathers in members that notices() words for the user, so notices() belongs after the
 * other calls.
 */
#include "platform/dav/CardDavClient.h"

#include "platform/dav/MultiStatus.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSet>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace platform::dav {

namespace {

// Read from the network this much at a time at most; Qt reads no further
// ahead than this, so an answer never waits in memory whole.
constexpr qint64 kReadChunk = 256 * 1024;

const QByteArray kXml = QByteArrayLiteral("application/xml; charset=utf-8");

// The hrefs are escaped so that an ampersand or angle bracket in one cannot break the request's
// XML. The elements use the prefix d, which the body around them must bind to DAV:, as fetchInto()
// does.
QByteArray hrefElements(const QStringList& hrefs)
{
    QByteArray out;
    for (const QString& href : hrefs)
        out += "<d:href>" + href.toHtmlEscaped().toUtf8() + "</d:href>";
    return out;
}

// Names a request in error texts by method and path alone. The path stays percent-encoded, so it
// holds no raw spaces or line breaks.
QString describe(const QByteArray& method, const QUrl& url)
{
    return QString::fromLatin1(method) + u' ' + url.path(QUrl::FullyEncoded);
}

// What a server wrote, fit to be shown on one line of a terminal: no
// control characters, not too long.
QString printable(QStringView text, qsizetype most = 100)
{
    QString out;
    for (const QChar c : text.left(most))
        out += c.isPrint() ? c : QChar(u'?');
    // The dots come on top of the limit: with most at 40, a longer text gives 43 characters.
    if (text.size() > most)
        out += QStringLiteral("...");
    return out;
}

// Whole mebibytes are shown as MiB, anything else as KiB rounded down: 10485760 gives "10 MiB",
// while 1572864 (one and a half MiB) gives "1536 KiB".
QString sizeOf(qint64 bytes)
{
    return bytes >= (1 << 20) && bytes % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(bytes >> 20)
                                                         : QStringLiteral("%1 KiB").arg(bytes >> 10);
}

// A fraction is kept: 1500 gives "1.5 seconds", 30000 gives "30 seconds".
QString seconds(int ms)
{
    return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ms / 1000.0);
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

// For error texts: scheme, host and port only, so that neither a password in the URL nor a long
// path is shown.
QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toDisplayString();
}

} // namespace

QString CardDavClient::normalised(const QString& href) const
{
    // Servers may write an href as a path or a whole URL, and encode the
    // same character or not: one spelling for each, the path fully encoded.
    const QString path = url_.resolved(QUrl(href)).path(QUrl::FullyDecoded);
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Returns the normalised href of a card, or an empty string for anything to be skipped. Callers
// must test for empty. The collection itself is skipped silently, since a listing normally names
// it too; everything else skipped is counted for notices().
QString CardDavClient::inside(const QString& href)
{
    // Only a name directly inside the collection, on this server, is a card
    // of it: a request is never made, nor a card deleted, anywhere else the
    // server names (../other/card.vcf, another host, a sub-collection).
    const QUrl given(href, QUrl::StrictMode);
    const QUrl resolved = url_.resolved(given);
    const QString collection = url_.path(QUrl::FullyDecoded);
    const QString path = resolved.path(QUrl::FullyDecoded);
    if (given.isValid() && sameOrigin(resolved, url_)) {
        // The server may name the collection without its final slash: for /book/ both /book/ and
        // /book are taken as the collection.
        if (path == collection || path + u'/' == collection)
            return QString(); // the collection itself
        const QString name = path.mid(collection.size());
        // The name is tested after decoding, so an encoded slash counts as a slash: with the
        // collection /book/, a.vcf passes, while sub/a.vcf and a%2Fb.vcf do not.
        if (path.startsWith(collection) && !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..")
            return normalised(href);
    }
    ++outsideNow_;
    // The count goes on, but no more than three hrefs are kept as examples for the notice.
    if (outside_.size() < 3 && !outside_.contains(href))
        outside_ << printable(href);
    return QString();
}

// Once set, the flag stays for the life of the client: one card without an ETag is enough for the
// notice.
void CardDavClient::noteNoEtag()
{
    noEtag_ = true;
}

// Builds the lines anew from the counters and changes nothing, so it may be called repeatedly. The
// list is empty when nothing was passed over.
QStringList CardDavClient::notices() const
{
    QStringList lines;
    // The dots after the examples show that more were counted than kept: with five hrefs outside
    // and three kept, the line names three and ends in ", ...".
    if (outsideCount_ > 0)
        lines << QStringLiteral("ignored %1 the server listed outside the address book: %2")
                     .arg(outsideCount_ == 1 ? QStringLiteral("1 href") : QStringLiteral("%1 hrefs").arg(outsideCount_),
                          outside_.join(QStringLiteral(", ")) + (outsideCount_ > outside_.size() ? QStringLiteral(", ...") : QString()));
    if (noEtag_)
        lines << QStringLiteral("the server gives its cards no ETags: each sync reads every card and compares it by "
                                "content");
    if (!setAside_.isEmpty()) {
        // Only one card is named, with its reason. Sorting makes it the same one each time,
        // whatever order the keys come in.
        QStringList hrefs = setAside_.keys();
        hrefs.sort();
        lines << QStringLiteral("%1 set aside, left as on the server: %2 (%3)")
                     .arg(setAside_.size() == 1 ? QStringLiteral("1 card") : QStringLiteral("%1 cards").arg(setAside_.size()),
                          setAside_.value(hrefs.first()), hrefs.first());
    }
    return lines;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Checks the connection before anything is sent and throws DavError for an address or certificate
// file that cannot be used. No request is made here, so a wrong password or a URL that is no
// address book shows only at the first operation, best state().
CardDavClient::CardDavClient(const Connection& connection)
    : url_(connection.url), limits_(connection.limits), network_(std::make_unique<QNetworkAccessManager>())
{
    const QString scheme = url_.scheme().toLower();
    if (!url_.isValid() || url_.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw DavError(DavError::Kind::Unreachable, QStringLiteral("'%1' is not an http or https address")
                                                        .arg(url_.toString(QUrl::RemoveUserInfo)));
    if (scheme == u"http" && !isLoopback(url_.host()))
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("plain http is only taken to this machine (a loopback address); use https for %1")
                           .arg(url_.host()));
    // The collection's URL ends with a slash, so cards resolve inside it.
    if (!url_.path().endsWith(u'/'))
        url_.setPath(url_.path() + u'/');
    // A user name or password written into the URL is dropped: only the connection's own fields
    // make credentials. This also keeps them out of later messages that show url_.
    url_.setUserInfo(QString());
    if (!connection.caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(connection.caFile);
        if (authorities.isEmpty())
            throw DavError(DavError::Kind::Unreachable,
                           QStringLiteral("no certificate could be read from '%1'").arg(connection.caFile));
        // The authorities are added to the default ones, so certificates the system accepts stay
        // accepted. Qt's default configuration belongs to the whole process: other connections
        // made afterwards with the default take these authorities too.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // No user, no credentials: a server that wants them says so (401).
    if (!connection.user.isEmpty())
        authorization_ = "Basic " + (connection.user + u':' + connection.password).toUtf8().toBase64();
    // Answers are read as they come; no cookies, no cache, no proxy from the
    // environment for a loopback server. Redirects are followed by send()
    // alone: Qt would send the Authorization header on to any server a
    // redirect names, and make a PROPFIND or REPORT a GET.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

CardDavClient::~CardDavClient() = default;

// Gives the href for a card of this uid in the spelling that inside() returns, so the two can be
// compared. Encoding comes first because a ? or # in the uid would otherwise end the path when the
// href is parsed: in /book/, the uid "a b" becomes /book/a%20b.vcf.
QString CardDavClient::hrefFor(const QString& uid) const
{
    return normalised(url_.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(uid + QStringLiteral(".vcf"))));
}

// Sends one request and returns its final answer, or throws DavError. An empty href means the
// collection itself. With a reader, a 207 body goes to the reader under the limit cap and the
// returned body stays empty; any other body is held to answerBytes. Statuses from 400 up throw,
// apart from 404 to a DELETE, so callers see only answers they can use.
CardDavClient::Answer CardDavClient::send(const QByteArray& method, const QString& href, const QByteArray& body,
                                          const Headers& headers, qint64 cap, MultiStatusReader* reader)
{
    const QUrl asked = href.isEmpty() ? url_ : url_.resolved(QUrl(href));
    QUrl target = asked;
    // One deadline for the request and its redirects, however slowly the
    // answer trickles in; Qt's transfer timeout counts only silence.
    const QDeadlineTimer deadline(limits_.deadlineMs);
    // Resetting the owner for the next hop, or leaving by an exception, frees the reply through
    // deleteLater(), which lets Qt finish with it first. The last reply stays alive past the loop,
    // where its headers and error are still read.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    Answer answer;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(target);
        request.setTransferTimeout(limits_.silenceMs);
        // The request is built afresh for each hop, so the credentials and the caller's headers
        // are set again each time. The target never leaves the origin first asked, as the redirect
        // checks below see to.
        if (!authorization_.isEmpty())
            request.setRawHeader("Authorization", authorization_);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        ++requests_;
        owner.reset(network_->sendCustomRequest(request, method, body));
        QNetworkReply* reply = owner.get();
        reply->setReadBufferSize(kReadChunk);

        // The body as it comes: a multistatus to the reader, anything else
        // kept; either way no more than its limit. A reader's refusal is
        // kept to be thrown here, never through Qt's signal.
        answer.body.clear();
        qint64 received = 0, limit = 0;
        bool overDeadline = false;
        std::exception_ptr failure;
        // Runs on each readyRead and once more after the loop. After a failure it does nothing, so
        // the first fault found is the one reported and the reader is not fed again.
        auto take = [&] {
            if (failure)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool toReader = reader && status == 207;
            limit = toReader ? cap : limits_.answerBytes;
            while (reply->bytesAvailable() > 0) {
                const QByteArray read = reply->read(kReadChunk);
                // What is within the limit is read first, so that what it
                // holds is refused for its own fault, whatever the chunks.
                const QByteArrayView chunk = QByteArrayView(read).first(std::min<qint64>(read.size(), limit - received));
                // The full size read is counted, though only the part within the limit was kept.
                // With a limit of 1000 and 900 received, a read of 300 passes on 100 bytes, the
                // count becomes 1200 and the answer is refused. As that ends the reading, the
                // difference above never becomes negative.
                received += read.size();
                try {
                    if (toReader)
                        reader->feed(chunk);
                    else if (status < 300 || status >= 400)
                        answer.body += chunk;
                    if (received > limit)
                        throw DavError(DavError::Kind::TooLarge,
                                       QStringLiteral("the server's answer to %1 is larger than %2, the most taken; "
                                                      "refused")
                                           .arg(describe(method, target), sizeOf(limit)));
                } catch (const DavError&) {
                    // A DavError keeps its own kind and status, such as TooLarge from
                    // countListed(). The reader's AnswerTooLarge becomes TooLarge too, which
                    // fetchInto() meets by asking for fewer cards, and any other Error counts as
                    // the server's fault. The general handler has to stay last.
                    failure = std::current_exception();
                } catch (const AnswerTooLarge& e) {
                    failure = std::make_exception_ptr(
                        DavError(DavError::Kind::TooLarge, describe(method, target) + QStringLiteral(": ") + e.message()));
                } catch (const Error& e) {
                    failure = std::make_exception_ptr(
                        DavError(DavError::Kind::Server, describe(method, target) + QStringLiteral(": ") + e.message()));
                }
                if (failure) {
                    reply->abort();
                    return;
                }
            }
        };
        // The loop is also the context object of the connections. They end with it at the close of
        // each pass, so a late signal from the reply cannot reach lambdas whose captured locals
        // are gone.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
        // Qt passes the limit on to the thread that reads the socket only
        // once that thread has the request: set before, it is not heard of
        // there, and an answer waits in memory whole. Set again as soon as
        // the request has been handed over (the loop's first turn, before a
        // connection can even be made) and once the headers are in, it holds.
        QTimer::singleShot(0, &loop, [reply] { reply->setReadBufferSize(kReadChunk); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [reply] { reply->setReadBufferSize(kReadChunk); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            overDeadline = true;
            reply->abort();
        });
        // Only what is left of the one deadline is given to this hop. With a deadline of 60
        // seconds and 45 spent on a redirect, the next request has 15; if nothing is left, the
        // timer fires at once.
        timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        // A reply already finished would not emit finished() again, and the loop would wait for
        // the deadline. User input is held back during the wait, but timers and other events of
        // this thread still run, so code they start must not use this client meanwhile.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        timer.stop();
        if (!overDeadline)
            take(); // what came with the end
        // This comes before the deadline check, so that a refused answer is reported with its own
        // reason. Both cases abort the reply, and the abort's own error would say less.
        if (failure)
            std::rethrow_exception(failure);
        if (overDeadline)
            throw DavError(DavError::Kind::Unreachable,
                           QStringLiteral("the server at %1 did not finish answering %2 within %3")
                               .arg(target.host(), describe(method, target), seconds(limits_.deadlineMs)));
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (answer.status < 300 || answer.status >= 400)
            break;
        const QString reason = printable(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), 40);
        // A write sent elsewhere is not done where it was asked for: a
        // card is only ever written or deleted at its own href.
        if (method == "PUT" || method == "DELETE")
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server answered %1 with %2 %3 (a redirect), so the card was not %4")
                               .arg(describe(method, target))
                               .arg(answer.status)
                               .arg(reason, method == "PUT" ? QStringLiteral("written") : QStringLiteral("deleted")),
                           answer.status);
        // A 304 falls in the redirect range but names no new place, so it is refused together with
        // a redirect that lacks a Location.
        if (answer.status == 304 || !reply->hasRawHeader("Location"))
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server answered %1 with %2 %3 and no place to go on to")
                               .arg(describe(method, target))
                               .arg(answer.status)
                               .arg(reason),
                           answer.status);
        // Sent on elsewhere: the same request again, method and body kept,
        // but only to the server the password is for (an https one never
        // on to plain http).
        const QUrl next = target.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        // Tested before the origin check, which would refuse a change from https to http as well,
        // but with a message about another server. Plain http to a loopback host goes on to the
        // origin check when the target is http too.
        if (next.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0
            && (target.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 || !isLoopback(next.host())))
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server at %1 sends %2 on to %3, plain http, which is refused: the "
                                          "password and the cards would cross the network unencrypted")
                               .arg(originOf(target), describe(method, target), originOf(next)),
                           answer.status);
        if (!sameOrigin(next, target))
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server at %1 sends %2 on to %3, another server, which is not given the "
                                          "password; sync with %4 if the address book is there")
                               .arg(originOf(target), describe(method, target), originOf(next),
                                    printable(next.toString(QUrl::RemoveUserInfo), 200)),
                           answer.status);
        // The count is tested after the answer, so five redirects are followed and the sixth ends
        // it, after six requests in all. A loop of redirects ends here, or earlier at the
        // deadline.
        if (redirects == kMostRedirects)
            throw DavError(DavError::Kind::Server,
                           QStringLiteral("the server sent %1 on elsewhere more than %2 times")
                               .arg(describe(method, asked))
                               .arg(kMostRedirects),
                           answer.status);
        target = next;
    }
    QNetworkReply* reply = owner.get();
    answer.etag = reply->rawHeader("ETag").left(1024);
    // Status 0 means no HTTP answer came. The aborts made above have already thrown, so a
    // cancelled reply here was ended by the transfer timeout, that is by silence.
    if (answer.status == 0 && reply->error() == QNetworkReply::OperationCanceledError)
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("the server at %1 sent nothing for %3 in answer to %2")
                           .arg(target.host(), describe(method, target), seconds(limits_.silenceMs)));
    if (answer.status == 0)
        throw DavError(DavError::Kind::Unreachable,
                       QStringLiteral("cannot reach the server at %1: %2").arg(target.host(), reply->errorString()));
    if (answer.status == 401)
        throw DavError(DavError::Kind::Unauthorized,
                       authorization_.isEmpty()
                           ? QStringLiteral("the server asks for a user name and password (401)")
                           : QStringLiteral("the server refused the user name or password (401)"),
                       401);
    if (answer.status == 412)
        throw DavError(DavError::Kind::PreconditionFailed,
                       QStringLiteral("%1: the card changed on the server meanwhile (412)").arg(describe(method, target)),
                       412);
    // The server names the broken condition in the error's body, so the text is searched whatever
    // the exact status. This must come before the general case, or the caller could not tell that
    // it has to list everything again.
    if (answer.status >= 400 && method == "REPORT" && answer.body.contains("valid-sync-token"))
        throw DavError(DavError::Kind::InvalidSyncToken, QStringLiteral("the server no longer knows the sync token"),
                       answer.status);
    // A DELETE answered with 404 is let through: the card is already gone, which is what was
    // wanted.
    if (answer.status >= 400 && !(method == "DELETE" && answer.status == 404))
        throw DavError(DavError::Kind::Server,
                       QStringLiteral("the server answered %1 with %2 %3")
                           .arg(describe(method, target))
                           .arg(answer.status)
                           .arg(printable(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), 40)),
                       answer.status);
    return answer;
}

// Sends a request whose answer must be a multistatus, passes each response to take, and returns
// the sync token found in it. Responses may reach take before a later part of the answer fails, so
// whatever take collects is complete only if this returns without throwing.
QString CardDavClient::readMultiStatus(const QByteArray& method, const QString& href, const QByteArray& body,
                                       const Headers& headers, qint64 cap, const std::function<void(Response&&)>& take)
{
    outsideNow_ = 0;
    MultiStatusReader reader(take, limits_.cardBytes);
    const Answer answer = send(method, href, body, headers, cap, &reader);
    const QString what = describe(method, href.isEmpty() ? url_ : url_.resolved(QUrl(href)));
    // Errors and redirects have thrown in send(), so this catches successes such as a 200 with a
    // web page. It comes before finish() because the reader was fed nothing in that case.
    if (answer.status != 207)
        throw DavError(DavError::Kind::Server,
                       QStringLiteral("the server answered %1 with %2, not a WebDAV multistatus (207)")
                           .arg(what)
                           .arg(answer.status),
                       answer.status);
    try {
        reader.finish();
    } catch (const Error& e) {
        throw DavError(DavError::Kind::Server, what + QStringLiteral(": ") + e.message());
    }
    // Each listing names the same hrefs outside: they are counted once.
    outsideCount_ = std::max(outsideCount_, outsideNow_);
    return reader.syncToken();
}

// Asks for the collection's own properties (Depth 0) and throws NotAddressBook unless its resource
// type says addressbook. Properties the server leaves out come back empty, so callers must expect
// an empty ctag or sync token.
CollectionState CardDavClient::state(bool withSyncToken)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>"
                            "<d:resourcetype/><cs:getctag/>"
                            + QByteArray(withSyncToken ? "<d:sync-token/>" : "")
                            + "<d:supported-report-set/></d:prop></d:propfind>";
    const QString book = url_.toDisplayString();
    const QString notBook = QStringLiteral("%1 is not an address book").arg(book);
    std::optional<Response> self;
    try {
        readMultiStatus("PROPFIND", QString(), body, {{"Depth", "0"}, {"Content-Type", kXml}}, limits_.answerBytes,
                        [&](Response&& r) {
                            // Only the first response is used, as the request is about the
                            // collection alone.
                            if (!self)
                                self = std::move(r);
                        });
    } catch (const DavError& e) {
        // For a first look at a URL these statuses most usefully mean a wrong address, so they are
        // reported that way. A refused password is not among them: 401 has a kind of its own and
        // is thrown on unchanged.
        if (e.kind() == DavError::Kind::Server && (e.status() == 404 || e.status() == 405 || e.status() == 403))
            throw DavError(DavError::Kind::NotAddressBook,
                           QStringLiteral("%1 (the server answered %2)").arg(notBook).arg(e.status()), e.status());
        // A success other than 207 comes from readMultiStatus(): something answers at the URL, but
        // not as a WebDAV collection.
        if (e.kind() == DavError::Kind::Server && e.status() > 0 && e.status() < 300)
            throw DavError(DavError::Kind::NotAddressBook, notBook + QStringLiteral(" (no WebDAV collection)"),
                           e.status());
        throw;
    }
    if (!self)
        throw DavError(DavError::Kind::NotAddressBook, notBook);
    const Property type = self->props.value(qualified(kDav, QStringLiteral("resourcetype")));
    if (!type.descendants.contains(qualified(kCardDav, QStringLiteral("addressbook"))))
        throw DavError(DavError::Kind::NotAddressBook, notBook);
    CollectionState result;
    result.ctag = self->props.value(qualified(kCalendarServer, QStringLiteral("getctag"))).text.trimmed().toUtf8();
    result.syncToken = self->props.value(qualified(kDav, QStringLiteral("sync-token"))).text.trimmed();
    result.syncCollection = self->props.value(qualified(kDav, QStringLiteral("supported-report-set")))
                                .descendants.contains(qualified(kDav, QStringLiteral("sync-collection")));
    return result;
}

// Callers pass the count including the current response and before any filtering, so skipped
// entries count as well. A limit of 500 takes 500 responses and refuses at the next.
void CardDavClient::countListed(qint64 listed) const
{
    if (listed > limits_.listingCards)
        throw DavError(DavError::Kind::TooLarge,
                       QStringLiteral("the server lists more than %1 cards, the most taken; refused")
                           .arg(limits_.listingCards));
}

// Returns the cards changed and removed since the token, with the new token to be kept for the
// next call. When the server no longer knows the old one, send() throws InvalidSyncToken and the
// caller has to fall back on list().
Changes CardDavClient::changesSince(const QString& syncToken)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>"
                            + syncToken.toHtmlEscaped().toUtf8()
                            + "</d:sync-token><d:sync-level>1</d:sync-level>"
                              "<d:prop><d:getetag/></d:prop></d:sync-collection>";
    Changes changes;
    qint64 listed = 0;
    changes.syncToken = readMultiStatus("REPORT", QString(), body, {{"Content-Type", kXml}}, limits_.listingBytes,
                                        [&](Response&& response) {
                                            countListed(++listed);
                                            if (response.href.isEmpty())
                                                return;
                                            const QString href = inside(response.href);
                                            if (href.isEmpty())
                                                return;
                                            // In a sync report a response that itself has status
                                            // 404 stands for a member that was removed. The others
                                            // are taken as new or changed, without telling which.
                                            if (response.status == 404) {
                                                changes.removed << href;
                                                return;
                                            }
                                            changes.changed << Resource{href, etagIn(response)};
                                        });
    return changes;
}

// A missing ETag and an empty one are treated alike: the result is empty and the lack is noted for
// the user.
QByteArray CardDavClient::etagIn(const Response& response)
{
    const auto etag = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
    const QByteArray value = etag == response.props.cend() ? QByteArray() : etag->text.trimmed().toUtf8();
    if (value.isEmpty())
        noteNoEtag(); // compared by content instead
    return value;
}

// Lists the cards with their ETags and without their contents, which fetch() reads. Depth 1 asks
// for the collection and its direct members.
QList<Resource> CardDavClient::list()
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>";
    QList<Resource> cards;
    qint64 listed = 0;
    readMultiStatus("PROPFIND", QString(), body, {{"Depth", "1"}, {"Content-Type", kXml}}, limits_.listingBytes,
                    [&](Response&& response) {
                        countListed(++listed);
                        const QString href = inside(response.href);
                        if (href.isEmpty())
                            return;
                        const Property type = response.props.value(qualified(kDav, QStringLiteral("resourcetype")));
                        // A sub-collection named without a final slash looks like a card to
                        // inside(), so its type decides.
                        if (type.descendants.contains(qualified(kDav, QStringLiteral("collection"))))
                            return;
                        cards << Resource{href, etagIn(response)};
                    });
    return cards;
}

// Reads the cards at these hrefs, which must be spelled as inside() or hrefFor() gives them. The
// result may be shorter than the request and in another order: cards that are gone or too large
// are left out, so match them by href.
QList<Card> CardDavClient::fetch(const QStringList& hrefs)
{
    QList<Card> cards;
    fetchInto(hrefs, cards);
    return cards;
}

void CardDavClient::fetchInto(const QStringList& hrefs, QList<Card>& cards)
{
    if (hrefs.isEmpty())
        return;
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                            "<d:prop><d:getetag/><c:address-data/></d:prop>"
                            + hrefElements(hrefs) + "</c:addressbook-multiget>";
    // Answers are matched against this set in normalised spelling. An href spelled otherwise by
    // the caller would find no match, and its card would be dropped.
    const QSet<QString> asked(hrefs.begin(), hrefs.end());
    // Collected apart from cards, because an answer may be refused halfway. Its cards are then
    // thrown away with got, and the halves read them again; appended directly, they would appear
    // twice.
    QList<Card> got;
    try {
        readMultiStatus("REPORT", QString(), body, {{"Depth", "1"}, {"Content-Type", kXml}}, limits_.multigetBytes,
                        [&](Response&& response) {
                            const QString href = inside(response.href);
                            if (href.isEmpty() || !asked.contains(href))
                                return; // not a card asked for
                            const auto data = response.props.constFind(qualified(kCardDav, QStringLiteral("address-data")));
                            if (data == response.props.cend())
                                return; // gone since it was listed, or not given
                            if (data->tooLarge) {
                                setAside_.insert(href, QStringLiteral("larger than %1").arg(sizeOf(limits_.cardBytes)));
                                return;
                            }
                            got << Card{href, etagIn(response), data->text.toUtf8()};
                        });
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::TooLarge)
            throw;
        // Too much at once: asked for in halves, down to the card that is too large alone.
        if (hrefs.size() == 1) {
            setAside_.insert(hrefs.first(), QStringLiteral("larger than %1")
                                                .arg(sizeOf(std::min(limits_.multigetBytes, limits_.cardBytes))));
            return;
        }
        // Neither half is empty, as a single href was dealt with above, so the recursion ends:
        // five hrefs become two and three, then one and one, one and two.
        const qsizetype half = hrefs.size() / 2;
        fetchInto(hrefs.mid(0, half), cards);
        fetchInto(hrefs.mid(half), cards);
        return;
    }
    cards += got;
}

// Asks for the ETag of one card, for put(). The result is empty when the server gives none; unlike
// etagIn(), this does not set off the notice.
QByteArray CardDavClient::etagOf(const QString& href)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>";
    QByteArray etag;
    readMultiStatus("PROPFIND", href, body, {{"Depth", "0"}, {"Content-Type", kXml}}, limits_.answerBytes,
                    [&](Response&& response) {
                        const auto found = response.props.constFind(qualified(kDav, QStringLiteral("getetag")));
                        if (etag.isEmpty() && found != response.props.cend())
                            etag = found->text.trimmed().toUtf8();
                    });
    return etag;
}

// Writes a card and returns its new ETag, which may be empty. An empty ifMatch means a new card:
// the server is to refuse if one is already there. Otherwise the card is replaced only while it
// still has that ETag. Either refusal arrives as PreconditionFailed, from status 412.
QByteArray CardDavClient::put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch)
{
    Headers headers{{"Content-Type", "text/vcard; charset=utf-8"}};
    if (ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch));
    const Answer answer = send("PUT", href, vcard, headers);
    // A server that changed the card as it stored it sends no ETag (RFC 6352 6.3.2.3).
    return answer.etag.isEmpty() ? etagOf(href) : answer.etag;
}

// Deletes the card only while it still has the ETag given. An empty ifMatch deletes it whatever
// its state, unlike in put(), where empty means that no card may exist. A card already gone counts
// as deleted.
void CardDavClient::remove(const QString& href, const QByteArray& ifMatch)
{
    Headers headers;
    if (!ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch));
    send("DELETE", href, QByteArray(), headers);
}

} // namespace platform::dav
