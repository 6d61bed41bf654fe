#pragma once

// The lines of a vCard, 2.1, 3.0 and 4.0 alike: how a property line is cut
// into its group, name, parameters and value; how physical lines are joined
// into one property (folds, and 2.1's quoted-printable soft breaks); how the
// value's 2.1 encodings and character sets are undone and made; how a line
// is written back. Every reader and writer of cards in this program goes
// through here, so these rules are written once. Nothing here knows what a
// card means (which property gives which field): that is VCardReader's.
//
// Whole cards held in memory are split with contentLines(); a stream of any
// size is read with ContentLineReader, which holds only the properties asked
// for. A property line that is not changed is written back from its raw text,
// byte for byte, whatever its version, folding, encoding or line ends.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace phonebook::contacts {

class LineReader;

namespace vcard {

// One parameter as written. A 2.1 bare parameter ("CELL", "QUOTED-PRINTABLE",
// "UTF-8") has an empty name and its word as the value.
struct Parameter {
    QByteArray name;  // as written, case kept
    QByteArray value; // as written, double quotes and commas kept
    bool operator==(const Parameter&) const = default;
};

// One property: a logical line, from its first physical line to its last.
struct ContentLine {
    QByteArray group;         // "item1" of "item1.TEL"; empty without one
    QByteArray name;          // as written, case kept: compare with is()
    QList<Parameter> params;  // in the order written
    // The value as written, with folds and quoted-printable soft breaks
    // undone but nothing decoded: quoted-printable stays encoded, escapes
    // stay escaped. decodedValue() and text() undo them.
    QByteArray value;
    // The physical lines exactly as read, line ends included. write() gives
    // this back untouched; whoever changes a part above clears it, so that
    // the line is made again from its parts.
    QByteArray raw;
    int line = 0;             // the number (from 1) of its first physical line
    // Set only by ContentLineReader: the property was not asked for and was
    // passed over unread (name, group and line are set; the rest is empty).
    bool passedOver = false;
    // Set only by ContentLineReader: the property was asked for but is longer
    // than its limit; its value and raw text are empty.
    bool overlong = false;
    bool hasColon = true;     // false for a line that is not a property (no ':')

    // Whether the name is `upper` ("TEL"), ignoring case.
    bool is(QByteArrayView upper) const;
    // The value of the first parameter called `key` (any case), without its
    // double quotes; nothing when there is none. For ENCODING a 2.1 bare
    // parameter counts too ("QUOTED-PRINTABLE", "BASE64", "8BIT" alone).
    std::optional<QByteArray> parameter(QByteArrayView key) const;
    // Every TYPE, lower case, from TYPE=cell,voice, TYPE=CELL;TYPE=VOICE,
    // TYPE="cell,voice" and 2.1's bare CELL;VOICE alike.
    QStringList types() const;
};

// Splits one logical line (no line end; folds already undone) into its
// parts. A line with no ':' outside double quotes gives a ContentLine with
// hasColon false, its whole text as the name: a line that is no property,
// such as a bare "FN", is for the caller to pass over or refuse.
ContentLine parseLine(QByteArrayView logical);

// Whether the line's value is quoted-printable (ENCODING=QUOTED-PRINTABLE,
// ENCODING=QP, or 2.1's bare QUOTED-PRINTABLE). Such a value goes on over a
// physical line that ends in '=' (a soft line break) as well as over folds
// (a line beginning with a space or a tab).
bool isQuotedPrintable(const ContentLine& line);

// A whole text (a card, a file) cut into its properties. Any line end counts:
// LF, CRLF, CR CR LF, a lone CR. Blank lines give no property; their bytes
// stay in the raw text of the property before them, so that joining every
// raw text gives the input back, byte for byte. Throws nothing.
QList<ContentLine> contentLines(QByteArrayView text);

// Properties read from a stream of any size in bounded memory. Only the
// properties `held` accepts (called with the name in upper case, group
// dropped) are read whole; the rest are passed over as they stream by. A
// property held but longer than `limit` octets comes back with overlong set
// and its value and raw text empty. Blank lines after a property are kept in
// its raw text; blank lines before the first are dropped.
class ContentLineReader {
public:
    using Held = std::function<bool(QByteArrayView upperName)>;

    ContentLineReader(LineReader& lines, Held held, qsizetype limit);

    // The next property; false at the end of the input. Throws
    // platform::Error when reading fails.
    bool next(ContentLine& line);

private:
    struct Physical {
        QByteArray text; // without its line end
        QByteArray end;  // the line end as read ("\r\n", "\n", "\r", "\r\r\n"; empty at the end of the input)
        int number = 0;
        bool overlong = false;
    };
    bool readPhysical(Physical& line);

    LineReader& lines_;
    Held held_;
    qsizetype limit_;
    std::optional<Physical> pending_;
};

// The line's text to write: its raw text when it has one, otherwise made
// from its parts by format().
QByteArray write(const ContentLine& line);

// The line made from its parts, folded at 75 octets and ended with CRLF:
// group.NAME;params:value. A quoted-printable value is folded with soft line
// breaks (never inside an =XX escape), any other with a leading space, and
// neither inside a UTF-8 sequence.
QByteArray format(const ContentLine& line);

// A logical line folded at 75 octets, each continuation line beginning with
// a space, never inside a UTF-8 sequence; ended with CRLF.
void appendFolded(QByteArray& out, QByteArrayView logical);

// --- Values ---------------------------------------------------------------

// The value's octets with its ENCODING undone: quoted-printable (2.1's
// QUOTED-PRINTABLE, soft breaks already joined) or base64 (2.1's BASE64,
// 3.0's b). Nothing, with `error` set, for an escape or a base64 text that
// is broken.
std::optional<QByteArray> decodedValue(const ContentLine& line, QString* error = nullptr);

// Quoted-printable as 2.1 writes it: every octet outside printable ASCII,
// and '=', as =XX; no soft breaks (format() adds them).
QByteArray encodeQuotedPrintable(QByteArrayView octets);

// The value as text: decodedValue(), then its CHARSET, or `fallback` (a name
// QStringDecoder knows, "UTF-8" when empty) where it declares none. Escapes
// are not undone (unescape(), components()). Nothing, with `error` set,
// when the octets are not valid in that character set or it is unknown.
std::optional<QString> text(const ContentLine& line, QByteArrayView fallback = {}, QString* error = nullptr);

// vCard text escapes undone: \\ \, \; \: and \n or \N for a line break; any
// other backslash stays as written.
QString unescape(QStringView value);
// Text escaped for a value: \\ \, \; and \n for any line break (CRLF, CR, LF).
QString escape(QStringView text);
// The same on UTF-8 octets, which are passed on as they are.
QByteArray escape(QByteArrayView utf8);
// A compound value (N, ADR) cut at its unescaped semicolons, each part
// unescaped.
QStringList components(QStringView value);

} // namespace vcard
} // namespace phonebook::contacts
