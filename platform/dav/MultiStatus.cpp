/*
 * Turns the bytes of a WebDAV multistatus into Response values by walking the XML token by token
 * and deciding what an element means from its depth. feed() checks the encoding, passes the bytes
 * to the XML reader and drains the tokens that are ready; start(), characters() and end() then
 * share the depth, the skip mark and the pointer to the string being filled. Properties gather per
 * propstat, move into the response if their status was 2xx, and the response goes to the callback
 * at its closing tag. Call finish() after the last feed(), since a truncated body is noticed only
 * there.
 */
#include "platform/dav/MultiStatus.h"

#include "platform/Error.h"

namespace platform::dav {

namespace {

// An href, a status line, a sync token: a few hundred bytes in any real answer.
constexpr qint64 kShortChars = 64 * 1024;
// The names kept of the elements inside one property (resourcetype,
// supported-report-set hold a handful).
constexpr qsizetype kMostNames = 64;

QString nameOf(const QXmlStreamReader& xml)
{
    return qualified(xml.namespaceUri().toString(), xml.name().toString());
}

// Whole mebibytes are shown as MiB and anything else as KiB rounded down: 1048576 gives "1 MiB",
// 1572864 gives "1536 KiB".
QString sizeOf(qint64 chars)
{
    return chars >= (1 << 20) && chars % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(chars >> 20)
                                                         : QStringLiteral("%1 KiB").arg(chars >> 10);
}

} // namespace

int statusCode(QStringView line)
{
    const auto parts = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    // A line without a second word, the empty one of a missing status element included, gives 0,
    // which end() does not count as success.
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

MultiStatusReader::MultiStatusReader(OnResponse onResponse, qint64 valueChars)
    : onResponse_(std::move(onResponse)), valueChars_(valueChars)
{
    // Entities are never expanded: an answer that declares any is refused
    // (start()), which also keeps its expansion from costing memory.
    xml_.setNamespaceProcessing(true);
}

void MultiStatusReader::feed(QByteArrayView bytes)
{
    // Checked here, byte by byte as it comes, so that a byte that is not
    // UTF-8 is named for what it is rather than taken for bad XML.
    charsFed_ += QString(utf8_(bytes)).size();
    // The decoder keeps its state between calls, so a character split across two pieces is no
    // error.
    if (utf8_.hasError())
        throw Error(QStringLiteral("the server's answer is not UTF-8"));
    xml_.addData(bytes.toByteArray());
    readTokens();
    // The reader keeps what it has not made a token of yet: a piece of
    // markup or text without end would be kept whole.
    if (charsFed_ - lastToken_ > valueChars_)
        throw AnswerTooLarge(QStringLiteral("the server's answer holds a single piece longer than %1, which is not read")
                        .arg(sizeOf(valueChars_)));
}

void MultiStatusReader::finish()
{
    // Running out of input is not an error in readTokens(), so a body cut short shows here as
    // done_ still false.
    readTokens();
    if (!done_)
        throw Error(depth_ == 0 && xml_.characterOffset() == 0
                        ? QStringLiteral("the server's answer is empty, not a WebDAV multistatus")
                        : QStringLiteral("the server's answer ends before its XML does"));
}

void MultiStatusReader::readTokens()
{
    while (!xml_.atEnd()) {
        const QXmlStreamReader::TokenType token = xml_.readNext();
        // An Invalid token leaves the mark where it was, so that feed() can measure how much input
        // is waiting unfinished since the last whole token.
        if (token != QXmlStreamReader::Invalid)
            lastToken_ = xml_.characterOffset();
        switch (token) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = xml_.documentEncoding().toString();
            // No declared encoding is accepted as UTF-8. The name comes from the server, so it is
            // shortened and escaped before it enters the message.
            if (!encoding.isEmpty() && encoding.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) != 0)
                throw Error(QStringLiteral("the server's answer says it is in %1; only UTF-8 is read")
                                .arg(encoding.left(40).toHtmlEscaped()));
            break;
        }
        case QXmlStreamReader::DTD:
            throw Error(QStringLiteral("the server's answer declares a document type (entities), which is refused"));
        case QXmlStreamReader::EntityReference:
            throw Error(QStringLiteral("the server's answer refers to an entity, which is refused"));
        case QXmlStreamReader::StartElement:
            start();
            break;
        case QXmlStreamReader::EndElement:
            end();
            break;
        case QXmlStreamReader::Characters:
            characters();
            break;
        case QXmlStreamReader::Invalid:
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return; // more is to come
            // The first letter is left off so that both "Entity" and "entity" in the reader's text
            // match.
            if (xml_.error() == QXmlStreamReader::NotWellFormedError && xml_.errorString().contains(u"ntity"))
                throw Error(QStringLiteral("the server's answer refers to an entity, which is refused: %1")
                                .arg(xml_.errorString()));
            throw Error(QStringLiteral("the server's answer is not well-formed XML: %1 (line %2)")
                            .arg(xml_.errorString())
                            .arg(xml_.lineNumber()));
        default:
            break;
        }
    }
}

void MultiStatusReader::start()
{
    // Counted even inside a skipped element, because end() counts down for those too and the two
    // must stay in step.
    ++depth_;
    if (skipFrom_ > 0)
        return;
    const QString name = nameOf(xml_);
    // Clearing first means a repeated element replaces the earlier value. The pointer also tells
    // end() and characters() which kind of element is open.
    auto collect = [&](QString* into, qint64 limit) {
        into->clear();
        collecting_ = into;
        collectLimit_ = limit;
    };
    switch (depth_) {
    case 1:
        if (name != qualified(kDav, QStringLiteral("multistatus")) || done_)
            throw Error(QStringLiteral("the server's answer is not a WebDAV multistatus (it is <%1>)")
                            .arg(xml_.name().left(40).toString().toHtmlEscaped()));
        return;
    case 2:
        if (name == qualified(kDav, QStringLiteral("response"))) {
            response_ = Response();
            return;
        }
        if (name == qualified(kDav, QStringLiteral("sync-token")))
            return collect(&syncToken_, kShortChars);
        break;
    case 3:
        if (collecting_)
            break; // an element inside the sync token
        if (name == qualified(kDav, QStringLiteral("href")))
            return collect(&response_.href, kShortChars);
        if (name == qualified(kDav, QStringLiteral("status")))
            return collect(&responseStatus_, kShortChars);
        if (name == qualified(kDav, QStringLiteral("propstat"))) {
            // Both are emptied so that a propstat without a status cannot inherit the previous
            // one's.
            props_.clear();
            propStatus_.clear();
            return;
        }
        break;
    case 4:
        if (collecting_)
            break;
        if (name == qualified(kDav, QStringLiteral("prop")))
            return;
        if (name == qualified(kDav, QStringLiteral("status")))
            return collect(&propStatus_, kShortChars);
        break;
    case 5:
        if (collecting_)
            break;
        propertyName_ = name;
        property_ = Property();
        return collect(&property_.text, valueChars_);
    default:
        // Names at any depth below the property go into one flat list, and collecting_ stays set,
        // so nested text joins the property's own.
        if (collecting_ == &property_.text || depth_ > 5) {
            // Inside a property: its names are what resourcetype tells.
            if (!property_.descendants.contains(name) && property_.descendants.size() < kMostNames)
                property_.descendants << name;
            return;
        }
        break;
    }
    // Reached by the elements no case took. With an unknown element at depth 3 the mark is 3: its
    // children at depth 4 and below are passed over, and its own end tag clears the mark.
    skipFrom_ = depth_;
}

void MultiStatusReader::end()
{
    // The depth before the decrement is the one start() saw for this same element, so the cases of
    // both switches line up.
    const int depth = depth_--;
    if (skipFrom_ > 0) {
        if (depth == skipFrom_)
            skipFrom_ = 0;
        return;
    }
    switch (depth) {
    case 1:
        done_ = true;
        return;
    case 2:
        // Two kinds of element end at this depth; the pointer tells the sync token from a
        // response.
        if (collecting_ == &syncToken_) {
            syncToken_ = syncToken_.trimmed();
            collecting_ = nullptr;
            return;
        }
        response_.status = statusCode(responseStatus_);
        // Cleared so that a following response without its own status reports 0, not this one's.
        responseStatus_.clear();
        response_.href = response_.href.trimmed();
        onResponse_(std::move(response_));
        response_ = Response();
        return;
    case 3:
        if (collecting_) {
            collecting_ = nullptr;
            return;
        }
        // A propstat: its properties count only when its status says they were found.
        if (const int status = statusCode(propStatus_); status >= 200 && status < 300)
            response_.props.insert(props_);
        props_.clear();
        return;
    case 4:
        collecting_ = nullptr;
        return;
    case 5:
        collecting_ = nullptr;
        // Held in props_ for now, since the propstat's status usually comes after its prop
        // element. A property named twice keeps the later value.
        props_.insert(propertyName_, std::move(property_));
        property_ = Property();
        return;
    default:
        return;
    }
}

void MultiStatusReader::characters()
{
    if (skipFrom_ > 0 || !collecting_)
        return;
    if (collecting_ == &property_.text && property_.tooLarge)
        return;
    // Tested before appending, so the string never outgrows the limit: with a limit of 10 and 6
    // held, a piece of 4 fits and one of 5 does not.
    if (collecting_->size() + xml_.text().size() > collectLimit_) {
        if (collecting_ != &property_.text)
            throw Error(QStringLiteral("the server's answer holds an href, status or sync token longer than %1")
                            .arg(sizeOf(collectLimit_)));
        // One oversized property does not end the reading: its text is dropped, later pieces are
        // ignored, and the rest of the response still arrives.
        property_.tooLarge = true;
        property_.text.clear();
        return;
    }
    collecting_->append(xml_.text());
}

MultiStatus parseMultiStatus(const QByteArray& body, qint64 valueChars)
{
    MultiStatus result;
    MultiStatusReader reader([&](Response&& r) { result.responses << std::move(r); }, valueChars);
    reader.feed(body);
    reader.finish();
    // Taken after finish(), which has thrown by now if the body was incomplete, so a partial
    // result is never returned.
    result.syncToken = reader.syncToken();
    return result;
}

} // namespace platform::dav
