/*
 * Turns a WebDAV multistatus body into a MultiStatus in one forward pass over the XML.
 * parseMultiStatus() walks the root's children and passes each response down through
 * readResponse(), readPropstat() and readProperty(), which share the one stream reader. Each of
 * them must consume its element up to the end tag, or the loop above it would lose its place.
 */
#include "platform/dav/MultiStatus.h"

#include "platform/Error.h"

#include <QXmlStreamReader>

namespace platform::dav {

namespace {

// Names are built from the namespace, not the prefix, so "d:href" and "D:href" match when both
// prefixes stand for the same namespace.
QString nameOf(const QXmlStreamReader& xml)
{
    return qualified(xml.namespaceUri().toString(), xml.name().toString());
}

// Reads the element the reader stands on to its end: its text, and the names
// of the elements inside it.
Property readProperty(QXmlStreamReader& xml)
{
    Property property;
    // The reader already stands inside the property, hence 1. A resourcetype holding two empty
    // elements takes the depth through 2, 1, 2, 1 and then 0 at its own end tag. atEnd() is also
    // true after an XML error, so a body cut short ends the loop.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            property.descendants << nameOf(xml);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Text at any depth is joined, white space between elements included, so callers trim
            // where that matters.
            property.text += xml.text();
            break;
        default:
            break;
        }
    }
    return property;
}

// <propstat><prop>...</prop><status>...</status></propstat>: the properties
// count only when the status says they were found.
void readPropstat(QXmlStreamReader& xml, Response& response)
{
    // Held back until the status is known, since that follows the properties. A server can answer
    // with one propstat for the properties found and another, with 404, for those it lacks.
    QHash<QString, Property> props;
    int status = 0;
    while (xml.readNextStartElement()) {
        const QString name = nameOf(xml);
        if (name == qualified(kDav, QStringLiteral("prop"))) {
            while (xml.readNextStartElement()) {
                // Read before readProperty() moves the reader on to the end of the element.
                const QString key = nameOf(xml);
                props.insert(key, readProperty(xml));
            }
        } else if (name == qualified(kDav, QStringLiteral("status"))) {
            status = statusCode(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else {
            xml.skipCurrentElement();
        }
    }
    // A missing or unreadable status is 0 and so drops the properties too.
    if (status >= 200 && status < 300)
        response.props.insert(props);
}

Response readResponse(QXmlStreamReader& xml)
{
    Response response;
    while (xml.readNextStartElement()) {
        const QString name = nameOf(xml);
        if (name == qualified(kDav, QStringLiteral("href")))
            response.href = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (name == qualified(kDav, QStringLiteral("status")))
            response.status = statusCode(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (name == qualified(kDav, QStringLiteral("propstat")))
            readPropstat(xml, response);
        else
            xml.skipCurrentElement();
    }
    return response;
}

} // namespace

// Takes the number from a status line: "HTTP/1.1 404 Not Found" gives 404. A line with fewer than
// two words, or whose second is no number, gives 0.
int statusCode(QStringView line)
{
    const auto parts = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

MultiStatus parseMultiStatus(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    MultiStatus result;
    if (!xml.readNextStartElement() || nameOf(xml) != qualified(kDav, QStringLiteral("multistatus")))
        throw Error(QStringLiteral("the server's answer is not a WebDAV multistatus"));
    while (xml.readNextStartElement()) {
        const QString name = nameOf(xml);
        if (name == qualified(kDav, QStringLiteral("response")))
            result.responses << readResponse(xml);
        else if (name == qualified(kDav, QStringLiteral("sync-token")))
            result.syncToken = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else
            xml.skipCurrentElement();
    }
    // The loops stop in the same way at a proper end and at an error, so only this test tells them
    // apart. Without it, an answer cut off halfway would pass for a complete, shorter list of
    // cards.
    if (xml.hasError())
        throw Error(QStringLiteral("the server's answer is not well-formed XML: %1 (line %2)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber()));
    return result;
}

} // namespace platform::dav
