#include "data/formats/VCardReader.h"

#include "data/formats/FormatError.h"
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

QString component(const QStringList& parts, int index)
{
    return index < parts.size() ? parts[index] : QString();
}

} // namespace

VCardReader::VCardReader(QIODevice& in)
    : lines_(in), properties_(lines_, isKept, kLineLimit)
{
}

bool VCardReader::readProperty(vcard::ContentLine& property)
{
    if (!properties_.next(property))
        return false;
    if (!property.hasColon)
        throw FormatError(property.line, QStringLiteral("not a vCard property line (it has no \":\")"));
    if (property.overlong || property.value.size() > kMaxFieldBytes)
        throw FormatError(property.line, QStringLiteral("%1 holds a field of more than 1 MB")
                                             .arg(QString::fromLatin1(property.name.toUpper())));
    return true;
}

QString VCardReader::text(const vcard::ContentLine& property) const
{
    QString error;
    std::optional<QString> decoded = vcard::text(property, {}, &error);
    if (!decoded)
        throw FormatError(property.line, error);
    return *decoded;
}

bool VCardReader::next(Contact& contact)
{
    // Between cards only blank lines may stand.
    vcard::ContentLine property;
    if (!properties_.next(property))
        return false;
    const auto isCardStart = [](const vcard::ContentLine& p) {
        return p.hasColon && !p.overlong && p.is("BEGIN") && p.group.isEmpty() && p.params.isEmpty()
               && p.value.trimmed().toUpper() == "VCARD";
    };
    if (!isCardStart(property)) {
        if (!seenCard_)
            throw FormatError(property.line, QStringLiteral("not a vCard file: a card begins with BEGIN:VCARD"));
        throw FormatError(property.line, QStringLiteral("text outside a card (a card begins with BEGIN:VCARD)"));
    }
    seenCard_ = true;

    contact = Contact{};
    contact.line = property.line;
    const auto unterminated = [&] {
        return FormatError(contact.line, QStringLiteral("the card that begins here has no END:VCARD"));
    };
    std::optional<QString> n, fn, adr, label;
    for (;;) {
        if (!readProperty(property))
            throw unterminated();
        if (property.passedOver)
            continue;
        if (property.is("END")) {
            if (property.value.trimmed().toUpper() != "VCARD")
                throw FormatError(property.line, QStringLiteral("END:%1 where END:VCARD belongs")
                                                     .arg(QString::fromUtf8(property.value)));
            break;
        }
        if (property.is("BEGIN"))
            throw unterminated();
        if (property.is("VERSION")) {
            const QByteArray version = property.value.trimmed();
            if (version != "2.1" && version != "3.0" && version != "4.0")
                throw FormatError(property.line, QStringLiteral("vCard version %1 is not one this program reads "
                                                                "(2.1, 3.0, 4.0)")
                                                     .arg(QString::fromUtf8(version)));
        } else if (property.is("TEL")) {
            contact.numbers.append({vcard::unescape(text(property)), property.line});
        } else if (property.is("N") && !n) {
            n = text(property);
        } else if (property.is("FN") && !fn) {
            fn = text(property);
        } else if (property.is("ADR") && !adr) {
            adr = text(property);
        } else if (property.is("LABEL") && !label) {
            label = text(property);
        }
    }

    bool named = false;
    if (n) {
        const QStringList parts = vcard::components(*n);
        contact.family = component(parts, 0);
        contact.name = component(parts, 1);
        named = !contact.family.isEmpty() || !contact.name.isEmpty();
    }
    if (!named && fn) {
        const QString full = vcard::unescape(*fn).trimmed();
        qsizetype space = full.size();
        while (space > 0 && !full[space - 1].isSpace())
            --space;
        contact.family = full.sliced(space);
        contact.name = full.first(space).trimmed();
    }
    if (adr) {
        const QStringList parts = vcard::components(*adr);
        QStringList kept;
        for (int i = 2; i <= 6; ++i) // street, locality, region, postal code, country
            if (QString part = component(parts, i); !part.isEmpty())
                kept.append(part);
        contact.add = kept.join(QStringLiteral("، "));
    } else if (label) {
        contact.add = vcard::unescape(*label);
    }
    return true;
}

} // namespace phonebook::contacts
