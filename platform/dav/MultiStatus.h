#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::dav {

// The names WebDAV answers use, as "{namespace}local".
inline const QString kDav = QStringLiteral("DAV:");
inline const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
inline const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");
inline QString qualified(const QString& ns, const QString& local) { return u'{' + ns + u'}' + local; }

// One property of a resource, as a 2xx propstat gave it.
struct Property {
    QString text;            // its text, for a value such as getetag or address-data
    QStringList descendants; // the qualified names of every element inside it (resourcetype, supported-report-set)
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

// Reads a Multi-Status body (RFC 4918, with RFC 6578's sync-token). Throws
// platform::Error when it is not well-formed XML or not a multistatus.
MultiStatus parseMultiStatus(const QByteArray& body);

// The number in an HTTP status line ("HTTP/1.1 404 Not Found" gives 404), 0 when there is none.
int statusCode(QStringView line);

} // namespace platform::dav
