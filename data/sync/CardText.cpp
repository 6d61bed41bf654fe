#include "data/sync/CardText.h"

#include "data/formats/PhoneNumber.h"
#include "data/formats/VCardReader.h"
#include "data/formats/VCardWriter.h"

#include <QBuffer>

namespace phonebook::sync {

namespace {

// A card's lines with each folded property joined to its continuation
// lines, as written (CRLF kept); only to tell properties apart, not to read values.
QList<QByteArray> properties(const QByteArray& vcard)
{
    QList<QByteArray> result;
    qsizetype start = 0;
    while (start < vcard.size()) {
        qsizetype end = vcard.indexOf('\n', start);
        end = end < 0 ? vcard.size() : end + 1;
        const QByteArray line = vcard.sliced(start, end - start);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !result.isEmpty())
            result.last() += line;
        else
            result << line;
        start = end;
    }
    return result;
}

// "item1.TEL;TYPE=CELL:..." gives "TEL".
QByteArray nameOf(const QByteArray& property)
{
    qsizetype end = 0;
    while (end < property.size() && property[end] != ':' && property[end] != ';')
        ++end;
    QByteArray name = property.left(end).trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 ? name.mid(dot + 1) : name;
}

QByteArray withCrlf(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line + "\r\n";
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

QByteArray cardOf(const QList<Entry>& entries, const QByteArray& previous, const QString& uid)
{
    if (entries.isEmpty())
        return {};
    const QList<QByteArray> old = properties(previous);
    const std::optional<QList<Entry>> before = previous.isEmpty() ? std::nullopt : entriesOfCard(previous);
    contacts::VCardVersion version = contacts::VCardVersion::V3_0;
    qsizetype oldTels = 0;
    bool hasAdr = false;
    for (const QByteArray& property : old) {
        const QByteArray name = nameOf(property);
        if (name == "VERSION" && property.contains("4.0"))
            version = contacts::VCardVersion::V4_0;
        oldTels += name == "TEL";
        hasAdr = hasAdr || name == "ADR";
    }
    const Entry& head = entries.first();
    const bool known = before && !before->isEmpty();
    // What did not change here is kept as the card had it (prefixes, the
    // address's parts, each number's TYPE); only what changed is written anew.
    const bool keepName = known && before->first().name == head.name && before->first().family == head.family;
    const bool keepAdd = known && before->first().add == head.add;
    const bool telsInOrder = before && before->size() == oldTels;

    auto ours = [&](const Entry& e, const QByteArray& wanted) {
        QByteArray card, found;
        contacts::appendVCard(card, e.num.toUtf8(), head.name.toUtf8(), head.family.toUtf8(), head.add.toUtf8(), version);
        for (const QByteArray& property : properties(card))
            if (nameOf(property) == wanted)
                found += property;
        return found;
    };

    QByteArray body;
    QList<QByteArray> tels(entries.size());
    bool uidSeen = false, firstAdr = true;
    qsizetype tel = 0;
    for (const QByteArray& property : old) {
        const QByteArray name = nameOf(property);
        if (property.trimmed().isEmpty() || name == "BEGIN" || name == "END" || name == "VERSION" || name == "REV"
            || name == "PRODID")
            continue;
        if (name == "TEL") {
            const qsizetype i = tel++;
            if (telsInOrder && i < entries.size() && entries[i].num == (*before)[i].num)
                tels[i] = withCrlf(property);
            continue;
        }
        if ((name == "N" || name == "FN") && !keepName)
            continue;
        if (name == "ADR" && firstAdr) {
            firstAdr = false;
            if (!keepAdd)
                continue;
        }
        if (name == "LABEL" && !hasAdr && !keepAdd)
            continue;
        uidSeen = uidSeen || name == "UID";
        body += withCrlf(property);
    }
    QByteArray card = "BEGIN:VCARD\r\n";
    card += version == contacts::VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    if (!keepName)
        card += ours(head, "FN") + ours(head, "N");
    if (!uidSeen)
        card += "UID:" + uid.toUtf8() + "\r\n";
    card += body;
    for (qsizetype i = 0; i < entries.size(); ++i)
        card += tels[i].isEmpty() ? ours(entries[i], "TEL") : tels[i];
    if (!keepAdd)
        card += ours(head, "ADR");
    return card + "END:VCARD\r\n";
}
QByteArray withUid(const QByteArray& vcard, const QString& uid)
{
    QByteArray out;
    bool replaced = false;
    for (const QByteArray& property : properties(vcard)) {
        if (nameOf(property) == "UID") {
            out += "UID:" + uid.toUtf8() + "\r\n";
            replaced = true;
        } else if (!replaced && nameOf(property) == "END") {
            out += "UID:" + uid.toUtf8() + "\r\n" + withCrlf(property);
            replaced = true;
        } else {
            out += property;
        }
    }
    return out;
}

} // namespace phonebook::sync
