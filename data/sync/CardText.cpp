#include "data/sync/CardText.h"

#include "data/formats/PhoneNumber.h"
#include "data/formats/VCardLine.h"
#include "data/formats/VCardReader.h"
#include "data/formats/VCardWriter.h"

#include <QBuffer>
#include <QSet>

#include <algorithm>

namespace phonebook::sync {

namespace vcard = contacts::vcard;
using vcard::ContentLine;

namespace {

// A kept line's raw text as a card is written: every line end, folds
// too, a CRLF. A card read out of XML (a REPORT's address-data) has its
// CRs taken out by the XML parser where the server did not escape them, and
// a line kept as read would end by LF alone beside the lines written anew.
// A last line without its line end would run into what follows.
QByteArray withCrlf(const QByteArray& raw)
{
    QByteArray text;
    text.reserve(raw.size() + 8);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            text += '\r';
        text += raw[i];
    }
    if (!text.endsWith('\n') && !text.endsWith('\r'))
        text += "\r\n";
    return text;
}

// The number a TEL line gives, as entriesOfCard() gives it.
QString numberOf(const ContentLine& tel)
{
    const QString written = vcard::unescape(vcard::text(tel).value_or(QString()));
    const std::optional<QString> kept = contacts::normalisedNumber(written);
    return kept ? *kept : written.trimmed();
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

void setParameter(ContentLine& line, QByteArrayView key, const QByteArray& value)
{
    for (vcard::Parameter& p : line.params) {
        if (QByteArrayView(p.name).compare(key, Qt::CaseInsensitive) == 0) {
            p.value = value;
            return;
        }
    }
    line.params.append(vcard::Parameter{key.toByteArray(), value});
}

void dropEncoding(ContentLine& line)
{
    line.params.removeIf([](const vcard::Parameter& p) {
        const QByteArray name = p.name.toUpper(), value = p.value.toUpper();
        return name == "ENCODING" || (name.isEmpty() && (value == "QUOTED-PRINTABLE" || value == "BASE64"));
    });
}

// Gives the line a new text value (escapes already made), written as the
// line was: quoted-printable stays so, in UTF-8; a 2.1 card's text outside
// ASCII becomes quoted-printable UTF-8 as 2.1 readers expect; the line is
// made again from its parts.
void setText(ContentLine& line, const QString& text, bool v21)
{
    const QByteArray utf8 = text.toUtf8();
    const std::optional<QByteArray> encoding = line.parameter("ENCODING");
    const bool qp = vcard::isQuotedPrintable(line);
    if (encoding && !qp)
        dropEncoding(line); // base64 text: written plain
    if (qp || (v21 && !isAscii(utf8))) {
        if (!qp)
            line.params.append(vcard::Parameter{"ENCODING", "QUOTED-PRINTABLE"});
        line.value = vcard::encodeQuotedPrintable(utf8);
    } else {
        line.value = utf8;
    }
    if (line.parameter("CHARSET") || !isAscii(utf8)) {
        if (v21 || line.parameter("CHARSET"))
            setParameter(line, "CHARSET", "UTF-8");
    }
    line.raw.clear();
}

QString fullName(const Entry& e)
{
    return e.name.isEmpty() || e.family.isEmpty() ? e.name + e.family : e.name + u' ' + e.family;
}

QString addressValue(const QString& add) { return QStringLiteral(";;") + vcard::escape(add) + QStringLiteral(";;;;"); }

void setNumber(ContentLine& tel, const QString& num, bool v21)
{
    const bool uri = tel.value.startsWith("tel:")
                     || tel.parameter("VALUE").value_or(QByteArray()).compare("uri", Qt::CaseInsensitive) == 0;
    if (uri) {
        tel.value = "tel:" + num.toUtf8();
        tel.raw.clear();
    } else {
        setText(tel, vcard::escape(num), v21);
    }
}

// A new card: the writer's lines for the first entry, a TEL for each further
// one; an empty address gives no ADR.
QByteArray newCard(const QList<CardEntry>& entries, const QString& uid)
{
    const Entry& head = entries.first().entry;
    QByteArray written;
    contacts::appendVCard(written, head.num.toUtf8(), head.name.toUtf8(), head.family.toUtf8(), head.add.toUtf8(),
                          contacts::VCardVersion::V3_0);
    QByteArray card, tels, adr;
    for (const ContentLine& line : vcard::contentLines(written)) {
        if (line.is("TEL"))
            tels += vcard::write(line);
        else if (line.is("ADR"))
            adr = head.add.isEmpty() ? QByteArray() : vcard::write(line);
        else if (line.is("END"))
            continue;
        else
            card += vcard::write(line);
    }
    card += "UID:" + uid.toUtf8() + "\r\n";
    for (qsizetype i = 1; i < entries.size(); ++i) {
        ContentLine tel;
        tel.name = "TEL";
        setNumber(tel, entries[i].entry.num, false);
        tels += vcard::format(tel);
    }
    return card + tels + adr + "END:VCARD\r\n";
}

} // namespace

std::optional<QList<Entry>> entriesOfCard(const QByteArray& vcard)
{
    QList<Entry> entries;
    QByteArray copy = vcard;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    try {
        contacts::VCardReader reader(in);
        contacts::Contact contact;
        while (reader.next(contact)) {
            if (!contact.unreadable.isEmpty()) // the reader goes on after such a card; a sync does not
                return std::nullopt;
            for (const contacts::Contact::Number& number : contact.numbers) {
                const std::optional<QString> kept = contacts::normalisedNumber(number.text);
                entries << Entry{kept ? *kept : number.text.trimmed(), contact.name, contact.family, contact.add};
            }
        }
    } catch (...) {
        return std::nullopt;
    }
    return entries;
}

QByteArray cardOf(const QList<CardEntry>& entries, const QByteArray& previous, const QString& uid,
                  const QByteArray& donor, const QByteArray& revision)
{
    if (entries.isEmpty())
        return {};
    const std::optional<QList<Entry>> before = previous.isEmpty() ? std::nullopt : entriesOfCard(previous);
    if (!before)
        return newCard(entries, uid);
    QList<ContentLine> lines = vcard::contentLines(previous);
    bool v21 = false, hasUid = false;
    qsizetype adrs = 0, end = -1, lastTel = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ContentLine& line = lines[i];
        if (line.is("VERSION"))
            v21 = line.value.trimmed() == "2.1";
        hasUid = hasUid || line.is("UID");
        adrs += line.is("ADR");
        if (line.is("END") && end < 0)
            end = i;
        if (line.is("TEL"))
            lastTel = i;
    }
    if (end < 0)
        return newCard(entries, uid);
    const Entry& head = entries.first().entry;
    // The card's own person, as it gives it (N or FN, ADR or LABEL).
    const Entry was = before->isEmpty() ? Entry{} : before->first();
    const bool nameChanged = before->isEmpty() || was.name != head.name || was.family != head.family;
    const bool addChanged = before->isEmpty() ? !head.add.isEmpty() : was.add != head.add;

    QList<bool> drop(lines.size(), false);
    QList<ContentLine> added; // before END, after the last TEL
    if (nameChanged) {
        bool hasN = false, hasFn = false;
        for (ContentLine& line : lines) {
            if (line.is("N") && !hasN) {
                hasN = true;
                QStringList parts = vcard::components(vcard::text(line).value_or(QString()));
                while (parts.size() < 5)
                    parts << QString();
                parts[0] = head.family;
                parts[1] = head.name;
                QStringList escaped;
                for (const QString& p : parts)
                    escaped << vcard::escape(p);
                setText(line, escaped.join(u';'), v21);
            } else if (line.is("FN") && !hasFn) {
                hasFn = true;
                setText(line, vcard::escape(fullName(head)), v21);
            }
        }
        if (!hasFn) {
            ContentLine fn;
            fn.name = "FN";
            setText(fn, vcard::escape(fullName(head)), v21);
            added << fn;
        }
        if (!hasN) {
            ContentLine n;
            n.name = "N";
            setText(n, vcard::escape(head.family) + u';' + vcard::escape(head.name) + QStringLiteral(";;;"), v21);
            added << n;
        }
    }
    if (addChanged) {
        qsizetype first = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].is("ADR")) {
                first = i;
                break;
            }
        }
        if (head.add.isEmpty() && adrs <= 1) {
            // No address: no ADR (nor the other lines of its group), and no
            // LABEL to be read for one.
            const QByteArray group = first >= 0 ? lines[first].group.toLower() : QByteArray();
            for (qsizetype i = 0; i < lines.size(); ++i)
                drop[i] = drop[i] || lines[i].is("ADR") || lines[i].is("LABEL")
                          || (!group.isEmpty() && lines[i].group.toLower() == group);
        } else if (first >= 0) {
            setText(lines[first], addressValue(head.add), v21);
        } else {
            for (qsizetype i = 0; i < lines.size(); ++i)
                drop[i] = drop[i] || lines[i].is("LABEL"); // read in place of an ADR, now there is one
            ContentLine adr;
            adr.name = "ADR";
            setText(adr, addressValue(head.add), v21);
            added << adr;
        }
    }

    // Each entry's TEL: the line holding its number already, else the line
    // of the number it had, changed; else a line like the one the number had
    // when last in step; else a new one.
    QList<bool> used(lines.size(), false);
    QList<qsizetype> telOf(entries.size(), -1);
    for (qsizetype e = 0; e < entries.size(); ++e) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!used[i] && lines[i].is("TEL") && numberOf(lines[i]) == entries[e].entry.num) {
                used[i] = true;
                telOf[e] = i;
                break;
            }
        }
    }
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (telOf[e] >= 0 || entries[e].was.isEmpty())
            continue;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!used[i] && lines[i].is("TEL") && numberOf(lines[i]) == entries[e].was) {
                used[i] = true;
                telOf[e] = i;
                setNumber(lines[i], entries[e].entry.num, v21);
                break;
            }
        }
    }
    QList<ContentLine> donorTels;
    if (!donor.isEmpty())
        for (const ContentLine& line : vcard::contentLines(donor))
            if (line.is("TEL"))
                donorTels << line;
    QList<ContentLine> newTels;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (telOf[e] >= 0)
            continue;
        ContentLine tel;
        tel.name = "TEL";
        const auto like = std::find_if(donorTels.begin(), donorTels.end(), [&](const ContentLine& t) {
            return !entries[e].was.isEmpty() && numberOf(t) == entries[e].was;
        });
        if (like != donorTels.end()) {
            tel = *like;
            tel.group.clear(); // its group's other lines are not in this card
        }
        setNumber(tel, entries[e].entry.num, v21);
        newTels << tel;
    }
    // A TEL no entry holds goes, with the label of its group.
    QSet<QByteArray> goneGroups;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].is("TEL") && !used[i]) {
            drop[i] = true;
            if (!lines[i].group.isEmpty())
                goneGroups.insert(lines[i].group.toLower());
        }
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].group.isEmpty() && goneGroups.contains(lines[i].group.toLower())
            && (lines[i].is("X-ABLABEL") || lines[i].is("X-ABLabel")))
            drop[i] = true;
    }
    if (!revision.isEmpty()) {
        for (ContentLine& line : lines) {
            if (line.is("REV")) {
                line.value = revision;
                line.raw.clear();
            }
        }
    }

    QByteArray card;
    const qsizetype after = lastTel >= 0 ? lastTel : end - 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == end) {
            if (!hasUid && !v21)
                card += "UID:" + uid.toUtf8() + "\r\n";
        }
        if (!drop[i]) {
            card += withCrlf(vcard::write(lines[i]));
        }
        if (i == after) {
            for (const ContentLine& tel : newTels)
                card += vcard::format(tel);
            for (const ContentLine& line : added)
                card += vcard::format(line);
        }
    }
    return card;
}

QByteArray withUid(const QByteArray& vcard, const QString& uid)
{
    QByteArray out;
    bool replaced = false;
    for (ContentLine line : vcard::contentLines(vcard)) {
        if (line.is("UID") && !replaced) {
            line.value = uid.toUtf8();
            line.params.clear();
            line.raw.clear();
            replaced = true;
        } else if (line.is("END") && !replaced) {
            out += "UID:" + uid.toUtf8() + "\r\n";
            replaced = true;
        }
        out += withCrlf(vcard::write(line));
    }
    return out;
}

} // namespace phonebook::sync
