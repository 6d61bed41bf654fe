/*
 * Reads a stream of vCards and gives one Contact for each card, filled in or marked unreadable.
 * next() pulls property lines from properties_ and keeps unfinished cards as a stack in open_, so
 * a nested card comes out before the one around it. take() stores each property as decoded by
 * text(), and finish() works out name and address only when the card has ended, because the choice
 * between N, ORG, FN and the numbers needs them all.
 */
#include "data/formats/VCardReader.h"

#include "data/formats/Encoding.h"
#include "data/formats/FormatError.h"
#include "data/formats/PhoneNumber.h"
#include "data/formats/Utf8.h"
#include <QStringList>

namespace phonebook::contacts {
namespace {

// Room for a property's name and parameters beside its value.
constexpr qsizetype kLineLimit = kMaxFieldBytes + 4096;

// How deep cards may stand inside one another (an old phone nests one).
constexpr std::size_t kMaxNesting = 8;

// BEGIN and END must be held although they fill no field: a property passed over has an empty
// value, so next() could neither recognise BEGIN:VCARD nor close a card. A property added to
// take() belongs here too.
bool isKept(QByteArrayView name)
{
    return name == "N" || name == "FN" || name == "ORG" || name == "TEL" || name == "ADR" || name == "LABEL" || name == "VERSION"
           || name == "BEGIN" || name == "END";
}

QString component(const QStringList& parts, int index)
{
    return index < parts.size() ? parts[index] : QString();
}

} // namespace

VCardReader::VCardReader(QIODevice& in, QByteArray legacy, bool forced)
    : lines_(in), properties_(lines_, isKept, kLineLimit), legacy_(std::move(legacy)), forced_(forced)
{
    if (forced_ && isUtf8Name(legacy_))
        legacy_.clear(); // forced UTF-8 is what undeclared text is anyway
}

// A declared CHARSET comes first, then legacy_ when it is forced or the octets are not UTF-8, then
// UTF-8. With legacy_ windows-1252, the octets 4D FC 6C 6C 65 72 are not UTF-8 and read as Müller;
// 4D C3 BC 6C 6C 65 72 are UTF-8 and give the same name. Escapes stay in the result.
QString VCardReader::text(const vcard::ContentLine& property)
{
    QString error;
    QByteArray fallback;
    if (!property.parameter("CHARSET") && !legacy_.isEmpty()) {
        // Undeclared text is UTF-8 where it can be, unless an encoding was given.
        const std::optional<QByteArray> octets = vcard::decodedValue(property, &error);
        if (!octets)
            throw FormatError(property.line, error);
        // The check needs decoded octets: a quoted-printable =FC is plain ASCII as written and
        // would pass as UTF-8.
        if (forced_ || !isValidUtf8(*octets)) {
            fallback = legacy_;
            notes_.legacyEncoding = legacy_;
        }
    }
    std::optional<QString> decoded = vcard::text(property, fallback, &error);
    if (!decoded) {
        if (error.endsWith(u"not valid UTF-8") && !forced_)
            error += QStringLiteral(" (its encoding could not be told: give --encoding)");
        throw FormatError(property.line, error);
    }
    // Tested after decoding, since =00 in a quoted-printable value becomes a NUL only then.
    if (decoded->contains(QChar(0)))
        throw FormatError(property.line, QStringLiteral("%1 holds a NUL byte").arg(QString::fromLatin1(property.name).toUpper()));
    return *decoded;
}

// The first N, FN, ORG, ADR and LABEL win: a later one matches no branch and is dropped undecoded,
// so a broken escape in it does not cost the card. A FormatError thrown here makes only this card
// unreadable.
void VCardReader::take(Card& card, const vcard::ContentLine& property)
{
    if (property.overlong || property.value.size() > kMaxFieldBytes)
        throw FormatError(property.line, QStringLiteral("%1 holds a field of more than 1 MB")
                                             .arg(QString::fromLatin1(property.name.toUpper())));
    if (property.is("VERSION")) {
        const QByteArray version = property.value.trimmed();
        if (version != "2.1" && version != "3.0" && version != "4.0")
            throw FormatError(property.line, QStringLiteral("vCard version %1 is not one this program reads "
                                                            "(2.1, 3.0, 4.0)")
                                                 .arg(QString::fromUtf8(version)));
    } else if (property.is("TEL")) {
        // A number has no components and is unescaped at once; N, ORG and ADR wait for
        // components(), which must still see which semicolons are escaped.
        card.contact.numbers.append({vcard::unescape(text(property)), property.line});
    } else if (property.is("N") && !card.n) {
        card.n = text(property);
    } else if (property.is("FN") && !card.fn) {
        card.fn = text(property);
    } else if (property.is("ORG") && !card.org) {
        card.org = text(property);
    } else if (property.is("ADR") && !card.adr) {
        card.adr = text(property);
    } else if (property.is("LABEL") && !card.label) {
        card.label = text(property);
    }
}

void VCardReader::finish(Card& card, Contact& contact) const
{
    contact = std::move(card.contact);
    if (!card.error.isEmpty()) {
        const int line = contact.line;
        contact = Contact{};
        contact.line = line;
        contact.unreadable = card.error;
        return;
    }
    bool named = false;
    if (card.n) {
        const QStringList parts = vcard::components(*card.n);
        contact.family = component(parts, 0);
        contact.name = component(parts, 1);
        named = !contact.family.isEmpty() || !contact.name.isEmpty();
    }
    // An organisation's name, where the card has one: ORG's first component.
    const QString org = card.org ? component(vcard::components(*card.org), 0).trimmed() : QString();
    const QString full = card.fn ? vcard::unescape(*card.fn).trimmed() : QString();
    // ORG:City Library;Children with FN:City Library gives the family City Library; the split
    // below would make it Library, with the name City. An FN that differs from ORG goes to that
    // split, and ORG is not used.
    if (!named && !org.isEmpty() && (full.isEmpty() || full == org)) {
        // A business: its name is the organisation's (Apple writes it as FN too).
        contact.family = org;
        named = true;
    }
    // A card without a name is shown, and written by this program, under its
    // number: that is no name.
    bool fnIsNumber = false;
    if (const std::optional<QString> asNumber = normalisedNumber(full); asNumber && !full.isEmpty())
        for (const Contact::Number& number : contact.numbers)
            fnIsNumber = fnIsNumber || normalisedNumber(number.text) == asNumber;
    if (!named && !full.isEmpty() && !fnIsNumber) {
        // Walks back to just after the last space: for Anna Maria Lopez it stops at 11, giving the
        // family Lopez and the name Anna Maria. A single word takes it to 0 and is all family.
        qsizetype space = full.size();
        while (space > 0 && !full[space - 1].isSpace())
            --space;
        contact.family = full.sliced(space);
        contact.name = full.first(space).trimmed();
    }
    if (card.adr) {
        // ADR:;;Mill Lane 4;Oldtown;;1234; keeps Mill Lane 4, Oldtown and 1234; empty parts leave
        // no stray separator.
        const QStringList parts = vcard::components(*card.adr);
        QStringList kept;
        for (int i = 2; i <= 6; ++i) // street, locality, region, postal code, country
            if (QString part = component(parts, i); !part.isEmpty())
                kept.append(part);
        contact.add = kept.join(QStringLiteral("، "));
    } else if (card.label) {
        contact.add = vcard::unescape(*card.label);
    }
}

bool VCardReader::next(Contact& contact)
{
    const auto isCardStart = [](const vcard::ContentLine& p) {
        return p.hasColon && !p.overlong && p.is("BEGIN") && p.value.trimmed().toUpper() == "VCARD";
    };
    vcard::ContentLine property;
    for (;;) {
        // Each call at the end of the input closes one open card, so two unclosed nested cards
        // take two calls before false is returned.
        if (!properties_.next(property)) {
            if (open_.empty())
                return false;
            // The input ends inside a card: the innermost is told first.
            Card& card = open_.back();
            if (card.error.isEmpty())
                card.error = QStringLiteral("line %1: the card that begins here has no END:VCARD").arg(card.contact.line);
            finish(card, contact);
            open_.pop_back();
            return true;
        }
        if (isCardStart(property)) {
            seenCard_ = true;
            // skippedDepth_ rises only while open_ is full, and an END lowers it before it can
            // close an open card, so open_.back() exists here. The error set below also keeps the
            // skipped cards' properties out of that card, as next() ignores properties once a card
            // has failed.
            if (open_.size() >= kMaxNesting || skippedDepth_ > 0) {
                // Deeper than any phone nests: the cards within are not read,
                // and memory stays bounded whatever the file holds.
                if (open_.back().error.isEmpty())
                    open_.back().error = QStringLiteral("line %1: cards nested more than %2 deep")
                                             .arg(property.line)
                                             .arg(kMaxNesting);
                ++skippedDepth_;
                continue;
            }
            Card card;
            card.contact.line = property.line;
            open_.push_back(std::move(card));
            continue;
        }
        if (open_.empty()) {
            if (!seenCard_)
                throw FormatError(property.line, QStringLiteral("not a vCard file: a card begins with BEGIN:VCARD"));
            notes_.outsideCards.add(property.line);
            continue;
        }
        Card& card = open_.back();
        if (!property.hasColon) {
            notes_.notProperties.add(property.line);
            continue;
        }
        if (property.passedOver)
            continue;
        if (property.is("END") && skippedDepth_ > 0) {
            --skippedDepth_;
            continue;
        }
        if (property.is("END")) {
            if (property.value.trimmed().toUpper() != "VCARD" && card.error.isEmpty())
                card.error = QStringLiteral("line %1: END:%2 where END:VCARD belongs")
                                 .arg(property.line)
                                 .arg(QString::fromUtf8(property.value.left(40)));
            finish(card, contact);
            open_.pop_back();
            return true;
        }
        // Comes after the BEGIN and END tests, so a failed card is still closed by its END and
        // cards nested in it are still read.
        if (!card.error.isEmpty())
            continue;
        try {
            take(card, property);
        } catch (const FormatError& e) {
            card.error = e.message();
        }
    }
}

} // namespace phonebook::contacts
