/*
 * Builds vCards by appending to the caller's buffer, so several cards can follow one another in
 * it. appendPersonCard() assembles each variable line without a line end and hands it to
 * appendFolded(), which folds it and adds the CRLF. Names and addresses are escaped first, so a
 * line break in them becomes \n and cannot start another property.
 */
#include "data/formats/VCardWriter.h"

#include "data/formats/VCardLine.h"

namespace phonebook::contacts {
namespace {

using vcard::appendFolded;

void appendEscaped(QByteArray& out, QByteArrayView text)
{
    out.append(vcard::escape(text));
}

// Decides between a tel: URI and plain text in 4.0. An empty number, or one with a space, '*', '#'
// or a letter, goes out as text.
bool isTelUriSafe(QByteArrayView num)
{
    if (num.isEmpty())
        return false;
    for (char c : num)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '(' || c == ')'))
            return false;
    return true;
}

// TYPE values as a parameter: only words of letters, digits and '-', as
// TYPE takes them, so nothing a card held can break the line.
QByteArray typeParameter(const QStringList& types, VCardVersion version)
{
    QByteArrayList kept;
    for (const QString& type : types) {
        const QByteArray t = type.trimmed().toLower().toUtf8();
        bool word = !t.isEmpty();
        for (char c : t)
            word = word && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
        // Compared after lower-casing, so Cell and cell are written once.
        if (word && !kept.contains(t))
            kept.append(t);
    }
    if (kept.isEmpty())
        return {};
    const QByteArray list = kept.join(',');
    // CELL and Voice give ;TYPE=cell,voice in 3.0 and ;TYPE="cell,voice" in 4.0.
    return version == VCardVersion::V4_0 && kept.size() > 1 ? ";TYPE=\"" + list + '"' : ";TYPE=" + list;
}

} // namespace

QByteArray internationalNumber(QByteArrayView num)
{
    // 004930123 becomes +4930123; a bare 00 stays, as a lone + would be no number.
    if (num.size() > 2 && num.startsWith("00"))
        return '+' + num.sliced(2).toByteArray();
    return num.toByteArray();
}

void appendPersonCard(QByteArray& out, const VCardPerson& person, VCardVersion version)
{
    QByteArray line;
    out.append("BEGIN:VCARD\r\n");
    out.append(version == VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");

    const bool named = !person.name.isEmpty() || !person.family.isEmpty();
    line = "FN:";
    if (named) {
        appendEscaped(line, person.name);
        if (!person.name.isEmpty() && !person.family.isEmpty())
            line.append(' ');
        appendEscaped(line, person.family);
    } else if (!person.numbers.isEmpty()) {
        // A phone shows a contact without a name by its number.
        appendEscaped(line, internationalNumber(person.numbers.first().num));
    }
    appendFolded(out, line);

    if (named) {
        // The parts are escaped one by one and the separators added raw, so a semicolon inside a
        // family name does not shift the given name into another component.
        line = "N:";
        appendEscaped(line, person.family);
        line.append(';');
        appendEscaped(line, person.name);
        line.append(";;;");
        appendFolded(out, line);
    }

    for (const VCardPerson::Number& number : person.numbers) {
        const QByteArray num = internationalNumber(number.num);
        const QByteArray types = typeParameter(number.types, version);
        if (version == VCardVersion::V4_0 && isTelUriSafe(num)) {
            // Needs no escaping: isTelUriSafe() has let through only characters that escape()
            // leaves alone.
            line = "TEL;VALUE=uri" + types + ":tel:" + num;
        } else {
            line = (version == VCardVersion::V4_0 ? "TEL;VALUE=text" : "TEL") + types + ':';
            appendEscaped(line, num);
        }
        appendFolded(out, line);
    }

    if (!person.add.isEmpty()) {
        // Two empty components come before the street and four after it; VCardReader::finish()
        // reads the address back from index 2.
        line = "ADR:;;";
        appendEscaped(line, person.add);
        line.append(";;;;");
        appendFolded(out, line);
    }
    out.append("END:VCARD\r\n");
}

void appendVCard(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                 QByteArrayView add, VCardVersion version)
{
    // The empty type list makes typeParameter() return nothing, so the TEL carries no TYPE.
    VCardPerson person{name, family, add, {{num, {}}}};
    appendPersonCard(out, person, version);
}

} // namespace phonebook::contacts
