#include "data/formats/VCardReader.h"

#include "data/formats/FormatError.h"
#include "data/formats/Utf8.h"

#include <QStringDecoder>
#include <QStringList>

namespace phonebook::contacts {
namespace {

// Room for a property's name and parameters beside its value.
constexpr qsizetype kLineLimit = kMaxFieldBytes + 4096;

bool isKept(QByteArrayView name)
{
    return name == "N" || name == "FN" || name == "TEL" || name == "ADR" || name == "LABEL" || name == "VERSION"
           || name == "BEGIN" || name == "END";
}

// The property's name from the start of its first line: up to ';' or ':',
// without a group ("item1.TEL" is TEL), in upper case.
QByteArray propertyName(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    QByteArrayView name = line.first(end).trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.sliced(dot + 1);
    return name.toByteArray().toUpper();
}

// The value of a parameter (ENCODING, CHARSET, VALUE), upper case; 2.1's bare
// parameters ("QUOTED-PRINTABLE") count as ENCODING. Empty when absent.
QByteArray parameter(QByteArrayView params, QByteArrayView key)
{
    for (QByteArrayView param : QByteArrayView(params).toByteArray().split(';')) {
        param = param.trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0) {
            if (key == "ENCODING" && (param.compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0
                                      || param.compare("BASE64", Qt::CaseInsensitive) == 0))
                return param.toByteArray().toUpper();
            continue;
        }
        if (param.first(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            QByteArray value = param.sliced(eq + 1).trimmed().toByteArray().toUpper();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.sliced(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

bool isQuotedPrintable(QByteArrayView params)
{
    const QByteArray encoding = parameter(params, "ENCODING");
    return encoding == "QUOTED-PRINTABLE" || encoding == "QP";
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(QByteArrayView in, int line)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        if (i + 1 == in.size())
            break; // a soft line break at the very end
        const int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw FormatError(line, QStringLiteral("broken quoted-printable text (\"%1\" is not an escape)")
                                        .arg(QString::fromLatin1(in.sliced(i, std::min<qsizetype>(3, in.size() - i)))));
        out.append(char(high * 16 + low));
        i += 2;
    }
    return out;
}

// Splits a compound value (N, ADR) at the semicolons that are not escaped.
QList<QStringView> components(QStringView value)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == u';') {
            parts.append(value.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(value.sliced(std::min(start, value.size())));
    return parts;
}

// Undoes the escapes of vCard text: \\ \, \; \: and \n or \N for a line break.
// Any other backslash stays as written.
QString unescaped(QStringView value)
{
    if (!value.contains(u'\\'))
        return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[i + 1];
        if (next == u'n' || next == u'N')
            out.append(u'\n');
        else if (next == u'\\' || next == u',' || next == u';' || next == u':')
            out.append(next);
        else {
            out.append(c);
            continue;
        }
        ++i;
    }
    return out;
}

QString component(const QList<QStringView>& parts, int index)
{
    return index < parts.size() ? unescaped(parts[index]) : QString();
}

} // namespace

VCardReader::VCardReader(QIODevice& in)
    : lines_(in)
{
}

bool VCardReader::readLine(Line& line)
{
    if (pending_) {
        line = std::move(*pending_);
        pending_.reset();
        return true;
    }
    if (!lines_.nextLine(line.text, kLineLimit, line.overlong))
        return false;
    line.number = lines_.lineNumber();
    return true;
}

bool VCardReader::readProperty(Property& property)
{
    Line first;
    do {
        if (!readLine(first))
            return false;
    } while (first.text.trimmed().isEmpty()); // blank lines, as after a 2.1 photo

    property.line = first.number;
    property.name = propertyName(first.text);
    const bool kept = isKept(property.name);
    const qsizetype colonAt = first.text.indexOf(':');
    const bool qp = isQuotedPrintable(QByteArrayView(first.text).first(colonAt < 0 ? first.text.size() : colonAt));
    const auto tooLong = [&] {
        return FormatError(property.line,
                           QStringLiteral("%1 holds a field of more than 1 MB").arg(QString::fromLatin1(property.name)));
    };

    QByteArray logical;
    bool overlong = first.overlong;
    bool colon = colonAt >= 0; // a passed-over property is still checked for its ':'
    if (kept)
        logical = std::move(first.text);
    bool softBreak = qp && (kept ? logical : first.text).endsWith('=');
    Line next;
    while (readLine(next)) {
        const bool folded = !next.text.isEmpty() && (next.text[0] == ' ' || next.text[0] == '\t');
        if (!folded && !softBreak) {
            pending_ = std::move(next);
            break;
        }
        overlong = overlong || next.overlong;
        // A quoted-printable soft break joins the next line as it stands; a
        // fold drops the one space or tab that marks it.
        QByteArrayView more = softBreak ? QByteArrayView(next.text) : QByteArrayView(next.text).sliced(1);
        colon = colon || more.contains(':');
        if (kept) {
            if (softBreak)
                logical.chop(1);
            if (logical.size() + more.size() > kLineLimit)
                overlong = true;
            else
                logical.append(more);
        }
        softBreak = qp && next.text.endsWith('=');
    }
    if (!kept) {
        if (!colon)
            throw FormatError(property.line, QStringLiteral("not a vCard property line (it has no \":\")"));
        property.params.clear();
        property.value.clear();
        return true;
    }
    if (overlong)
        throw tooLong();

    // The value begins after the first colon outside double quotes.
    qsizetype split = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < logical.size(); ++i) {
        if (logical[i] == '"')
            quoted = !quoted;
        else if (logical[i] == ':' && !quoted) {
            split = i;
            break;
        }
    }
    if (split < 0)
        throw FormatError(property.line, QStringLiteral("not a vCard property line (it has no \":\")"));
    qsizetype nameEnd = logical.indexOf(';');
    if (nameEnd < 0 || nameEnd > split)
        nameEnd = split;
    property.params = logical.sliced(nameEnd, split - nameEnd);
    property.value = logical.sliced(split + 1);
    if (property.value.size() > kMaxFieldBytes)
        throw tooLong();
    return true;
}

QString VCardReader::text(const Property& property) const
{
    QByteArray bytes = property.value;
    if (isQuotedPrintable(property.params))
        bytes = decodeQuotedPrintable(bytes, property.line);
    const QByteArray charset = parameter(property.params, "CHARSET");
    if (charset.isEmpty() || charset == "UTF-8" || charset == "UTF8") {
        if (!isValidUtf8(bytes))
            throw FormatError(property.line, QStringLiteral("%1 holds text that is not valid UTF-8")
                                                 .arg(QString::fromLatin1(property.name)));
        return QString::fromUtf8(bytes);
    }
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw FormatError(property.line,
                          QStringLiteral("unknown character set %1").arg(QString::fromLatin1(charset)));
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        throw FormatError(property.line, QStringLiteral("%1 holds text that is not valid %2")
                                             .arg(QString::fromLatin1(property.name), QString::fromLatin1(charset)));
    return decoded;
}

bool VCardReader::next(Contact& contact)
{
    // Between cards only blank lines may stand.
    Line line;
    do {
        if (!readLine(line))
            return false;
    } while (line.text.trimmed().isEmpty());
    if (line.text.trimmed().toUpper() != "BEGIN:VCARD") {
        if (!seenCard_)
            throw FormatError(line.number, QStringLiteral("not a vCard file: a card begins with BEGIN:VCARD"));
        throw FormatError(line.number, QStringLiteral("text outside a card (a card begins with BEGIN:VCARD)"));
    }
    seenCard_ = true;

    contact = Contact{};
    contact.line = line.number;
    const auto unterminated = [&] {
        return FormatError(contact.line, QStringLiteral("the card that begins here has no END:VCARD"));
    };
    std::optional<QString> n, fn, adr, label;
    Property property;
    for (;;) {
        if (!readProperty(property))
            throw unterminated();
        const QByteArray& name = property.name;
        if (name == "END") {
            if (property.value.trimmed().toUpper() != "VCARD")
                throw FormatError(property.line, QStringLiteral("END:%1 where END:VCARD belongs")
                                                     .arg(QString::fromUtf8(property.value)));
            break;
        }
        if (name == "BEGIN")
            throw unterminated();
        if (name == "VERSION") {
            const QByteArray version = property.value.trimmed();
            if (version != "2.1" && version != "3.0" && version != "4.0")
                throw FormatError(property.line, QStringLiteral("vCard version %1 is not one this program reads "
                                                                "(2.1, 3.0, 4.0)")
                                                     .arg(QString::fromUtf8(version)));
        } else if (name == "TEL") {
            contact.numbers.append({unescaped(text(property)), property.line});
        } else if (name == "N" && !n) {
            n = text(property);
        } else if (name == "FN" && !fn) {
            fn = text(property);
        } else if (name == "ADR" && !adr) {
            adr = text(property);
        } else if (name == "LABEL" && !label) {
            label = text(property);
        }
    }

    bool named = false;
    if (n) {
        const QList<QStringView> parts = components(*n);
        contact.family = component(parts, 0);
        contact.name = component(parts, 1);
        named = !contact.family.isEmpty() || !contact.name.isEmpty();
    }
    if (!named && fn) {
        const QString full = unescaped(*fn).trimmed();
        qsizetype space = full.size();
        while (space > 0 && !full[space - 1].isSpace())
            --space;
        contact.family = full.sliced(space);
        contact.name = full.first(space).trimmed();
    }
    if (adr) {
        const QList<QStringView> parts = components(*adr);
        QStringList kept;
        for (int i = 2; i <= 6; ++i) // street, locality, region, postal code, country
            if (QString part = component(parts, i); !part.isEmpty())
                kept.append(part);
        contact.add = kept.join(QStringLiteral("، "));
    } else if (label) {
        contact.add = unescaped(*label);
    }
    return true;
}

} // namespace phonebook::contacts
