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

// Where an extension begins in a written number, and where its digits do:
// "ext", "ext.", "extension", "x", "#" or a tel: URI's ";ext=", after the
// number and before nothing but digits and spaces.
std::optional<std::pair<qsizetype, qsizetype>> extensionAt(QStringView text)
{
    static const QStringView marks[] = {u";ext=", u"extension", u"ext.", u"ext", u"x", u"#"};
    // The digits at the end, then the mark before them.
    qsizetype digitsAt = text.size();
    while (digitsAt > 0 && (text[digitsAt - 1].isDigit() || text[digitsAt - 1].isSpace()))
        --digitsAt;
    while (digitsAt < text.size() && text[digitsAt].isSpace())
        ++digitsAt;
    if (digitsAt == text.size())
        return std::nullopt;
    const QStringView before = text.first(digitsAt).trimmed();
    for (QStringView mark : marks) {
        if (before.endsWith(mark, Qt::CaseInsensitive)) {
            const QStringView number = before.chopped(mark.size());
            if (!number.trimmed().isEmpty())
                return std::pair{number.size(), digitsAt};
        }
    }
    return std::nullopt;
}

std::optional<QString> digitsOf(QStringView written);

} // namespace

std::optional<QString> normalisedNumber(QStringView written, QString* extension)
{
    if (std::optional<QString> whole = digitsOf(written))
        return whole;
    if (!extension)
        return std::nullopt;
    QStringView text = written.trimmed();
    const auto at = extensionAt(text);
    if (!at)
        return std::nullopt;
    std::optional<QString> number = digitsOf(text.first(at->first));
    const std::optional<QString> digits = digitsOf(text.sliced(at->second));
    if (!number || !digits)
        return std::nullopt;
    *extension = *digits;
    return number;
}

namespace {

std::optional<QString> digitsOf(QStringView written)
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

} // namespace
} // namespace phonebook::contacts
