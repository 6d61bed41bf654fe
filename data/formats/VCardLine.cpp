/*
 * Turns vCard text into properties and properties back into text. On the way in, ContentLineReader
 * joins physical lines from a LineReader into one logical line, parseLine splits it, decodedValue
 * undoes the transfer encoding, text() applies the character set, and unescape or components comes
 * last. On the way out, escape prepares a value, format assembles and folds the line, and write
 * prefers the bytes as they were read. ContentLineReader keeps one line of lookahead between
 * calls, so its LineReader may already stand a line past the property last returned.
 */
#include "data/formats/VCardLine.h"

#include "data/formats/LineReader.h"
#include "data/formats/Utf8.h"

#include <QBuffer>
#include <QStringDecoder>

#include <limits>

namespace phonebook::contacts::vcard {
namespace {

constexpr qsizetype kLineOctets = 75;

QByteArrayView unquoted(QByteArrayView value)
{
    value = value.trimmed();
    // A lone quote both starts and ends the value; without the size test it would be sliced to a
    // length of -1.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Encodings that may stand as a bare parameter, as in "NOTE;BASE64:". parameter() answers ENCODING
// with such a word and types() leaves it out, so no bare word is taken for both.
bool isEncodingWord(QByteArrayView word)
{
    word = word.trimmed();
    return word.compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0 || word.compare("BASE64", Qt::CaseInsensitive) == 0
           || word.compare("8BIT", Qt::CaseInsensitive) == 0 || word.compare("7BIT", Qt::CaseInsensitive) == 0;
}

// The name at the start of a property's first physical line, up to ';' or
// ':', without its group, in upper case: what decides whether it is held.
QByteArray upperNameOf(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    QByteArrayView name = line.first(end).trimmed();
    // The last dot ends the group, as in parseLine: "item1.tel" gives "TEL".
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.sliced(dot + 1);
    return name.toByteArray().toUpper();
}

// Whether the parameters on a property's first physical line (before its
// first ':') make its value quoted-printable; the soft breaks that follow
// depend on it.
bool firstLineIsQuotedPrintable(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    // Both names isQuotedPrintable accepts contain a Q, so a head without one is answered without
    // being parsed.
    if (!head.contains('Q') && !head.contains('q'))
        return false;
    // The colon is put back because parseLine splits off parameters only when it finds one; the
    // value does not matter here.
    return isQuotedPrintable(parseLine(head.toByteArray() + ':'));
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

// Stops at the first '=' that is not followed by two hex digits, in either case, and gives nothing
// rather than half a value. `error` may be null.
std::optional<QByteArray> decodeQuotedPrintable(QByteArrayView in, QString* error)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        if (i + 1 == in.size()) // a soft break at the very end: nothing follows
            break;
        const int high = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (error)
                *error = QStringLiteral("broken quoted-printable text (\"%1\" is not an escape)")
                             .arg(QString::fromLatin1(in.sliced(i, std::min<qsizetype>(3, in.size() - i))));
            return std::nullopt;
        }
        // "=D9" gives 13 * 16 + 9 = 217. Skipping two here and one in the loop header passes the
        // whole escape.
        out.append(char(high * 16 + low));
        i += 2;
    }
    return out;
}

// Folds a quoted-printable logical line with soft breaks: each physical line
// at most 75 octets with its '=', cut only inside the value and never inside
// an =XX escape.
void appendSoftBroken(QByteArray& out, QByteArrayView logical)
{
    const qsizetype valueStart = logical.indexOf(':') + 1;
    qsizetype start = 0;
    while (logical.size() - start > kLineOctets) {
        // 74 octets and the '=' make 75. An escape across the cut has its '=' one or two octets
        // before it, and the cut moves back to there: with "=D9" at offset 73 of the line, it goes
        // from 74 to 73.
        qsizetype cut = start + kLineOctets - 1; // room for the '='
        if (cut - 1 >= 0 && logical[cut - 1] == '=')
            cut -= 1;
        else if (cut - 2 >= 0 && logical[cut - 2] == '=')
            cut -= 2;
        if (cut <= start || cut < valueStart) {
            // A head longer than a line: it cannot be broken softly.
            cut = std::max(valueStart, start + 1);
            // A long head with an empty value leaves nothing to put after a break, so the line
            // goes out whole below the loop.
            if (cut >= logical.size())
                break;
        }
        out.append(logical.sliced(start, cut - start));
        out.append("=\r\n");
        start = cut;
    }
    out.append(logical.sliced(start));
    out.append("\r\n");
}

} // namespace

bool ContentLine::is(QByteArrayView upper) const
{
    return QByteArrayView(name).trimmed().compare(upper, Qt::CaseInsensitive) == 0;
}

// The first match in written order wins, and a named value comes back without its quotes. A
// nameless parameter can answer for ENCODING only: in "NOTE;QUOTED-PRINTABLE:" the word itself is
// the value.
std::optional<QByteArray> ContentLine::parameter(QByteArrayView key) const
{
    const bool encoding = key.compare("ENCODING", Qt::CaseInsensitive) == 0;
    for (const Parameter& p : params) {
        if (p.name.isEmpty()) {
            if (encoding && isEncodingWord(p.value))
                return p.value.trimmed();
            continue;
        }
        if (QByteArrayView(p.name).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return unquoted(p.value).toByteArray();
    }
    return std::nullopt;
}

// Takes both notations: "TEL;HOME;CELL:" and "TEL;TYPE=home,cell:" each give "home" and "cell".
// The result is in lower case and written order, with duplicates kept.
QStringList ContentLine::types() const
{
    QStringList out;
    for (const Parameter& p : params) {
        if (p.name.isEmpty()) {
            if (!isEncodingWord(p.value) && !p.value.trimmed().isEmpty())
                out.append(QString::fromUtf8(p.value.trimmed()).toLower());
            continue;
        }
        if (QByteArrayView(p.name).trimmed().compare("TYPE", Qt::CaseInsensitive) != 0)
            continue;
        // Quotes around the whole list come off before the split, so TYPE="home,cell" counts as
        // two types; empty items are dropped.
        for (const QByteArray& t : unquoted(p.value).toByteArray().split(','))
            if (const QByteArray kept = unquoted(t).toByteArray(); !kept.isEmpty())
                out.append(QString::fromUtf8(kept).toLower());
    }
    return out;
}

ContentLine parseLine(QByteArrayView logical)
{
    ContentLine line;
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
    if (split < 0) {
        // Without a colon the whole line, semicolons included, becomes the name, and hasColon
        // tells the caller so.
        line.hasColon = false;
        line.name = logical.toByteArray();
        return line;
    }
    const QByteArrayView head = logical.first(split);
    line.value = logical.sliced(split + 1).toByteArray();

    qsizetype nameEnd = head.indexOf(';');
    if (nameEnd < 0)
        nameEnd = head.size();
    const QByteArrayView groupAndName = head.first(nameEnd);
    if (const qsizetype dot = groupAndName.lastIndexOf('.'); dot >= 0) {
        line.group = groupAndName.first(dot).toByteArray();
        line.name = groupAndName.sliced(dot + 1).toByteArray();
    } else {
        line.name = groupAndName.toByteArray();
    }

    // Parameters, split at the semicolons outside double quotes.
    qsizetype at = nameEnd;
    // `at` stands on the semicolon before a parameter on each round. "TEL;TYPE=HOME;PREF" gives
    // {TYPE, HOME} and {empty, PREF}. Quotes stay in the stored value, so format() writes them
    // back.
    while (at < head.size()) {
        qsizetype end = at + 1;
        quoted = false;
        while (end < head.size() && (head[end] != ';' || quoted)) {
            if (head[end] == '"')
                quoted = !quoted;
            ++end;
        }
        const QByteArrayView param = head.sliced(at + 1, end - at - 1);
        const qsizetype eq = param.indexOf('=');
        if (eq < 0)
            line.params.append({QByteArray(), param.toByteArray()});
        else
            line.params.append({param.first(eq).toByteArray(), param.sliced(eq + 1).toByteArray()});
        at = end;
    }
    return line;
}

bool isQuotedPrintable(const ContentLine& line)
{
    const std::optional<QByteArray> encoding = line.parameter("ENCODING");
    return encoding
           && (encoding->compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0
               || encoding->compare("QP", Qt::CaseInsensitive) == 0);
}

QList<ContentLine> contentLines(QByteArrayView text)
{
    QByteArray copy = text.toByteArray();
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    LineReader lines(in);
    // Every name is held, so no property is passed over. The limit is half the maximum because
    // next() computes 2 * limit_, which must not overflow.
    ContentLineReader reader(lines, [](QByteArrayView) { return true; },
                             std::numeric_limits<qsizetype>::max() / 2);
    QList<ContentLine> out;
    ContentLine line;
    try {
        while (reader.next(line))
            out.append(std::move(line));
    } catch (...) {
        // A QBuffer does not fail to be read.
    }
    return out;
}

ContentLineReader::ContentLineReader(LineReader& lines, Held held, qsizetype limit)
    : lines_(lines), held_(std::move(held)), limit_(limit)
{
}

// The line that next() put back goes out before another is read, which keeps the lines in file
// order.
bool ContentLineReader::readPhysical(Physical& line)
{
    if (pending_) {
        line = std::move(*pending_);
        // Moving the value out leaves the optional engaged; without the reset the same slot would
        // be handed out again.
        pending_.reset();
        return true;
    }
    if (!lines_.nextLine(line.text, limit_, line.overlong))
        return false;
    // Copied because lineEnd() is a view of the LineReader's own bytes, which change with a later
    // line.
    line.end = lines_.lineEnd().toByteArray();
    line.number = lines_.lineNumber();
    return true;
}

// Reads a property's first line, asks held_ about its name, then takes lines until one that
// continues neither by a fold nor by a soft break. A property that is not kept is read to its end
// in the same way, so the next call starts at the next one. False means the input ended before
// another non-blank line.
bool ContentLineReader::next(ContentLine& out)
{
    Physical first;
    do {
        if (!readPhysical(first))
            return false;
    } while (first.text.trimmed().isEmpty()); // blank lines, as after a 2.1 photo

    const QByteArray upperName = upperNameOf(first.text);
    qsizetype nameEnd = 0;
    while (nameEnd < first.text.size() && first.text[nameEnd] != ';' && first.text[nameEnd] != ':')
        ++nameEnd;
    // A copy, because first.text is moved into `logical` when the property is held. What else
    // depends on the first line is worked out before that move too.
    const QByteArray groupAndName = first.text.first(nameEnd);
    const bool held = held_(upperName);
    const bool qp = firstLineIsQuotedPrintable(first.text);
    bool overlong = first.overlong;
    bool colon = first.text.contains(':');
    QByteArray logical, raw;
    if (held) {
        raw = first.text + first.end;
        logical = std::move(first.text);
    }
    bool softBreak = qp && (held ? logical : first.text).endsWith('=');
    Physical next;
    while (readPhysical(next)) {
        if (next.text.isEmpty()) {
            // A blank line ends the property; its bytes go with it.
            if (held && !overlong)
                raw += next.end;
            // The '=' may stay at the end of `logical`: decodeQuotedPrintable drops one that
            // nothing follows.
            softBreak = false;
            continue;
        }
        const bool folded = next.text[0] == ' ' || next.text[0] == '\t';
        // A writer that ends a value with a stray '=' must not cost the card its end.
        const bool cardEnd = next.text.trimmed().compare("END:VCARD", Qt::CaseInsensitive) == 0;
        if ((!folded && !softBreak) || cardEnd) {
            // This line belongs to the next property, whose call gets it from readPhysical.
            pending_ = std::move(next);
            break;
        }
        overlong = overlong || next.overlong;
        // A quoted-printable soft break joins the next line as it stands; a
        // fold drops the one space or tab that marks it.
        const QByteArrayView more = softBreak ? QByteArrayView(next.text) : QByteArrayView(next.text).sliced(1);
        colon = colon || more.contains(':');
        if (held && !overlong) {
            // Only `logical` loses the '='. `raw` keeps it, with its line end, so that write() can
            // give back the bytes as read.
            if (softBreak)
                logical.chop(1);
            // `raw` has its own bound because fold marks and line ends count only there: a line of
            // one space with its CRLF adds three octets to `raw` and none to `logical`. Past
            // either bound both are emptied, and the loop goes on only to find the property's end.
            if (logical.size() + more.size() > limit_ || raw.size() + next.text.size() > 2 * limit_) {
                overlong = true;
                logical.clear();
                raw.clear();
            } else {
                logical.append(more);
                raw += next.text + next.end;
            }
        }
        softBreak = qp && next.text.endsWith('=');
    }

    if (!held || overlong) {
        // Only the group and the name are told of a property not read whole.
        out = ContentLine{};
        if (const qsizetype dot = groupAndName.lastIndexOf('.'); dot >= 0) {
            out.group = groupAndName.first(dot);
            out.name = groupAndName.sliced(dot + 1);
        } else {
            out.name = groupAndName;
        }
        // No parsed line is at hand here, so a colon seen in the first line or any continuation
        // counts.
        out.hasColon = colon;
        out.passedOver = !held;
        // A property that is both unwanted and too long is reported as passed over only; the two
        // flags are never set together.
        out.overlong = held && overlong;
        out.line = first.number;
        return true;
    }
    out = parseLine(logical);
    // parseLine returns a fresh ContentLine, so these two are filled in after the assignment, not
    // before.
    out.raw = std::move(raw);
    out.line = first.number;
    return true;
}

// Puts the parts back in the order parseLine took them. Parameters and value are written as they
// stand, so the value must already be escaped and encoded to match its ENCODING.
QByteArray format(const ContentLine& line)
{
    QByteArray logical;
    if (!line.group.isEmpty())
        logical += line.group + '.';
    logical += line.name;
    for (const Parameter& p : line.params) {
        logical += ';';
        if (!p.name.isEmpty())
            logical += p.name + '=';
        logical += p.value;
    }
    logical += ':';
    logical += line.value;
    QByteArray out;
    if (isQuotedPrintable(line))
        appendSoftBroken(out, logical);
    else
        appendFolded(out, logical);
    return out;
}

// The bytes as read win over the fields. Code that changes a line from a ContentLineReader must
// also empty its `raw`, or the change is not written.
QByteArray write(const ContentLine& line)
{
    return line.raw.isEmpty() ? format(line) : line.raw;
}

void appendFolded(QByteArray& out, QByteArrayView line)
{
    qsizetype start = 0;
    qsizetype room = kLineOctets;
    // 150 ASCII octets become lines of 75, then a space and 74, then a space and 1.
    while (line.size() - start > room) {
        qsizetype cut = utf8CutAtOrBefore(line, start + room);
        if (cut <= start) // cannot happen with UTF-8 (a character is at most 4 octets)
            cut = start + room;
        out.append(line.sliced(start, cut - start));
        out.append("\r\n ");
        start = cut;
        room = kLineOctets - 1; // the space that marks the fold counts
    }
    out.append(line.sliced(start));
    out.append("\r\n");
}

std::optional<QByteArray> decodedValue(const ContentLine& line, QString* error)
{
    if (isQuotedPrintable(line))
        return decodeQuotedPrintable(line.value, error);
    const std::optional<QByteArray> encoding = line.parameter("ENCODING");
    if (encoding && (encoding->compare("BASE64", Qt::CaseInsensitive) == 0 || encoding->compare("B", Qt::CaseInsensitive) == 0)) {
        // Unfolding removes one space or tab per line, so deeper indents leave blanks in the
        // value, and the strict decoding below would refuse them.
        QByteArray compact;
        compact.reserve(line.value.size());
        for (char c : line.value)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                compact.append(c);
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            if (error)
                *error = QStringLiteral("broken base64 text");
            return std::nullopt;
        }
        return *decoded;
    }
    // With another encoding, such as 8BIT, or none, the octets are passed on unchanged.
    return line.value;
}

QByteArray encodeQuotedPrintable(QByteArrayView octets)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Three octets for each one is the worst case, when everything is escaped.
    out.reserve(octets.size() * 3);
    for (char ch : octets) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 33 && c <= 126 && c != '=') {
            out.append(ch);
        } else if (c == ' ') {
            // May stay bare even where the line is later broken, since appendSoftBroken puts an
            // '=' after it.
            out.append(' ');
        } else {
            out.append('=');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    // A space at the end of a line is lost to some readers: escape it.
    if (out.endsWith(' ')) {
        out.chop(1);
        out.append("=20");
    }
    return out;
}

// Transfer encoding first, then character set, because CHARSET describes the octets that
// quoted-printable or base64 stands for. vCard escapes are still in the result; unescape or
// components removes them.
std::optional<QString> text(const ContentLine& line, QByteArrayView fallback, QString* error)
{
    const std::optional<QByteArray> octets = decodedValue(line, error);
    if (!octets)
        return std::nullopt;
    const std::optional<QByteArray> declared = line.parameter("CHARSET");
    // The property's own CHARSET comes before the caller's fallback, and UTF-8 serves when there
    // is neither.
    const QByteArray charset = declared ? *declared : fallback.isEmpty() ? QByteArray("UTF-8") : fallback.toByteArray();
    const QString upperName = QString::fromLatin1(line.name).toUpper();
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0 || charset.compare("UTF8", Qt::CaseInsensitive) == 0) {
        if (!isValidUtf8(*octets)) {
            if (error)
                *error = QStringLiteral("%1 holds text that is not valid UTF-8").arg(upperName);
            return std::nullopt;
        }
        return utf8Text(*octets);
    }
    QStringDecoder decoder(charset.constData(), kFieldDecoding);
    if (!decoder.isValid()) {
        if (error)
            *error = QStringLiteral("unknown character set %1").arg(QString::fromLatin1(charset));
        return std::nullopt;
    }
    QString decoded = decoder(*octets);
    // Known only after the decoding above. kFieldDecoding is stateless, so a character cut off at
    // the end is an error too, not something held over for more input.
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("%1 holds text that is not valid %2").arg(upperName, QString::fromLatin1(charset));
        return std::nullopt;
    }
    return decoded;
}

// Reads left to right and consumes an escape as a pair, so a doubled backslash before an n gives a
// backslash and an n, not a line break.
QString unescape(QStringView value)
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
            // An unknown escape keeps its backslash, and the character after it is handled on the
            // next round.
            out.append(c);
            continue;
        }
        ++i;
    }
    return out;
}

namespace {

char16_t codeOf(QChar c) { return c.unicode(); }
// Through uchar, so that octet D9 becomes 00D9 and not a sign-extended FFD9 where char is signed.
char16_t codeOf(char c) { return uchar(c); }
void appendAscii(QString& out, const char* text) { out.append(QLatin1StringView(text)); }
void appendAscii(QByteArray& out, const char* text) { out.append(text); }

// The escaping written once for a QString's UTF-16 units and for UTF-8
// octets alike: every character it changes is ASCII, and a UTF-8 sequence
// holds no ASCII byte, so the octets of any other character pass on as
// they are.
template <typename Out, typename View>
Out escaped(View text)
{
    Out out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        switch (codeOf(c)) {
        case u'\\': appendAscii(out, "\\\\"); break;
        case u',': appendAscii(out, "\\,"); break;
        case u';': appendAscii(out, "\\;"); break;
        case u'\r':
            // vCard has one escape for a line break: CRLF, CR and LF all become \n.
            if (i + 1 < text.size() && codeOf(text[i + 1]) == u'\n')
                ++i;
            appendAscii(out, "\\n");
            break;
        case u'\n': appendAscii(out, "\\n"); break;
        default: out.append(c);
        }
    }
    return out;
}

} // namespace

// unescape() reverses this except for line breaks: CR and CRLF come back as LF. A colon is left
// alone, although unescape() accepts an escaped one.
QString escape(QStringView text)
{
    return escaped<QString>(text);
}

QByteArray escape(QByteArrayView text)
{
    return escaped<QByteArray>(text);
}

// Splits before unescaping, since afterwards an escaped semicolon would look like a separator:
// "a\;b;c" gives "a;b" and "c". Empty parts keep their places, so ";;" gives three.
QStringList components(QStringView value)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == u';') {
            parts.append(unescape(value.sliced(start, i - start)));
            start = i + 1;
        }
    }
    // The part after the last semicolon is added even when empty, so the list has at least one
    // entry.
    parts.append(unescape(value.sliced(std::min(start, value.size()))));
    return parts;
}

} // namespace phonebook::contacts::vcard
