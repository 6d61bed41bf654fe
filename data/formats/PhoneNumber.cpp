#include "data/formats/PhoneNumber.h"

namespace phonebook::contacts {
namespace {

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case u'-': case u'.': case u'(': case u')':
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: // dashes
    case 0x2212: // minus sign
        return true;
    default:
        // Spaces of every kind, and the invisible marks (LRM, RLM, ZWNJ and
        // the like) that right-to-left address books put around numbers.
        return c.isSpace() || c.category() == QChar::Other_Format;
    }
}

} // namespace

std::optional<QString> normalisedNumber(QStringView written)
{
    QStringView text = written.trimmed();
    if (text.startsWith(u"tel:", Qt::CaseInsensitive))
        text = text.mid(4);
    QString digits;
    digits.reserve(text.size() + 1);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digits.append(c);
        else if (u >= 0x06F0 && u <= 0x06F9) // Persian digits
            digits.append(QChar(u'0' + (u - 0x06F0)));
        else if (u >= 0x0660 && u <= 0x0669) // Arabic-Indic digits
            digits.append(QChar(u'0' + (u - 0x0660)));
        else if (u == u'+' && digits.isEmpty())
            digits.append(QStringLiteral("00"));
        else if (!isSeparator(c))
            return std::nullopt;
    }
    if (digits.isEmpty() || digits == u"00")
        return std::nullopt;
    return digits;
}

} // namespace phonebook::contacts
