#include "data/formats/VCardWriter.h"

#include "data/formats/VCardLine.h"

namespace phonebook::contacts {
namespace {

using vcard::appendFolded;

void appendEscaped(QByteArray& out, QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out.append("\\\\"); break;
        case ',': out.append("\\,"); break;
        case ';': out.append("\\;"); break;
        case '\r':
            // vCard has one escape for a line break: CRLF, CR and LF all become \n.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.append("\\n");
            break;
        case '\n': out.append("\\n"); break;
        default: out.append(c);
        }
    }
}

bool isTelUriSafe(QByteArrayView num)
{
    if (num.isEmpty())
        return false;
    for (char c : num)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '(' || c == ')'))
            return false;
    return true;
}

} // namespace

void appendVCard(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                 QByteArrayView add, VCardVersion version)
{
    QByteArray line;
    out.append("BEGIN:VCARD\r\n");
    out.append(version == VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");

    line = "FN:";
    appendEscaped(line, name);
    if (!name.isEmpty() && !family.isEmpty())
        line.append(' ');
    appendEscaped(line, family);
    appendFolded(out, line);

    line = "N:";
    appendEscaped(line, family);
    line.append(';');
    appendEscaped(line, name);
    line.append(";;;");
    appendFolded(out, line);

    if (version == VCardVersion::V4_0 && isTelUriSafe(num)) {
        line = "TEL;VALUE=uri:tel:";
        line.append(num);
    } else {
        line = version == VCardVersion::V4_0 ? "TEL;VALUE=text:" : "TEL:";
        appendEscaped(line, num);
    }
    appendFolded(out, line);

    line = "ADR:;;";
    appendEscaped(line, add);
    line.append(";;;;");
    appendFolded(out, line);

    out.append("END:VCARD\r\n");
}

} // namespace phonebook::contacts
