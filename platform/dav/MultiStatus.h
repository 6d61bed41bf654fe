#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>

namespace platform::dav {

// The names WebDAV answers use, as "{namespace}local".
inline const QString kDav = QStringLiteral("DAV:");
inline const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
inline const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");
inline QString qualified(const QString& ns, const QString& local) { return u'{' + ns + u'}' + local; }

// An answer, or a piece of one, over the limit the reader was given.
class AnswerTooLarge : public Error {
public:
    using Error::Error;
};

// One property of a resource, as a 2xx propstat gave it.
struct Property {
    QString text;            // its text, for a value such as getetag or address-data
    QStringList descendants; // the qualified names of the elements inside it (resourcetype, supported-report-set), each once
    bool tooLarge = false;   // its text was longer than the reader takes: left out
};

// One <response> of a 207 Multi-Status answer.
struct Response {
    QString href;                      // as the server wrote it (a path, percent-encoded)
    int status = 0;                    // the response's own status line, 0 when it has none
    QHash<QString, Property> props;    // by qualified name; only those the server found
};

struct MultiStatus {
    QList<Response> responses;
    QString syncToken; // the top-level sync-token of a sync-collection report
};

// Reads a Multi-Status body (RFC 4918, with RFC 6578's sync-token) as it
// arrives, handing over each response once it is whole, so that an answer is
// never held whole. What it holds at once is bounded whatever it is given: a
// property's text up to `valueChars` (longer ones are left out and marked),
// an href or a status up to a few kilobytes, an element's names inside a
// property up to a few dozen, and no single piece of markup longer than
// `valueChars`. Throws platform::Error, naming the cause, for an answer it
// will not read: not UTF-8, a document type declaration (entities are never
// expanded), not well-formed, not a multistatus, a piece over its limit.
class MultiStatusReader {
public:
    using OnResponse = std::function<void(Response&&)>;
    MultiStatusReader(OnResponse onResponse, qint64 valueChars);

    void feed(QByteArrayView bytes);
    // The answer has ended: throws unless it held a whole multistatus.
    void finish();
    const QString& syncToken() const { return syncToken_; }

private:
    void readTokens();
    void start();
    void end();
    void characters();

    OnResponse onResponse_;
    qint64 valueChars_;
    QXmlStreamReader xml_;
    QStringDecoder utf8_{QStringDecoder::Utf8};
    qint64 charsFed_ = 0;
    qint64 lastToken_ = 0;  // where the last whole token ended
    int depth_ = 0;
    int skipFrom_ = 0;      // inside an element of no interest from this depth on, or 0
    bool done_ = false;     // the multistatus ended
    QString* collecting_ = nullptr; // where the text of the element at depth_ goes
    qint64 collectLimit_ = 0;
    Response response_;
    QHash<QString, Property> props_; // of the propstat being read
    QString propStatus_;
    QString responseStatus_;
    QString propertyName_;
    Property property_;
    QString syncToken_;
};

// Reads a whole Multi-Status body; throws as MultiStatusReader does.
MultiStatus parseMultiStatus(const QByteArray& body, qint64 valueChars = 1 << 20);

// The number in an HTTP status line ("HTTP/1.1 404 Not Found" gives 404), 0 when there is none.
int statusCode(QStringView line);

} // namespace platform::dav
