/*
 * Matches the names in a CSV header against fixed lists and patterns and gives back the column
 * numbers to read. recognise() makes one pass over the header for numbers, names and whole
 * addresses, then looks for addresses split over several columns, and last for an organisation.
 * The order within each address source, and of the sources themselves, matters to the reader,
 * while used() flattens them all into one sorted list.
 */
#include "data/formats/CsvColumns.h"

#include <QRegularExpression>

#include <algorithm>

namespace phonebook::contacts {
namespace {

const QStringList& numberHeaders()
{
    static const QStringList names{
        "num", "phone", "telephone", "mobile", "mobile phone", "mobile number", "cell phone", "home phone",
        "home phone 2", "business phone", "business phone 2", "work phone", "other phone", "primary phone",
        "car phone", "company main phone"};
    return names;
}

const QStringList& givenHeaders()
{
    static const QStringList names{"first name", "given name"};
    return names;
}

const QStringList& familyHeaders()
{
    static const QStringList names{"family", "last name", "family name", "surname"};
    return names;
}

const QStringList& orgHeaders()
{
    static const QStringList names{"company", "organization", "organisation", "organization name",
                                   "organization 1 - name"};
    return names;
}

const QStringList& addressHeaders()
{
    static const QStringList names{"add", "address", "home address", "business address", "work address",
                                   "other address"};
    return names;
}

bool isNumberHeader(const QString& name)
{
    // Google numbers its phones and addresses: "Phone 1 - Value", "Phone 2 - Value", ...
    static const QRegularExpression google(QStringLiteral("^phone \\d+ - value$"));
    return numberHeaders().contains(name) || google.match(name).hasMatch();
}

bool isAddressHeader(const QString& name)
{
    static const QRegularExpression google(QStringLiteral("^address \\d+ - formatted$"));
    return addressHeaders().contains(name) || google.match(name).hasMatch();
}

// The parts of one address in Outlook's and Thunderbird's exports, in the
// order they are joined; "%1" is the kind: home, business, work or other.
const QStringList& addressPartHeaders()
{
    static const QStringList parts{"%1 address", "%1 address 2", "%1 street", "%1 street 2", "%1 street 3",
                                   "%1 city", "%1 state", "%1 postal code", "%1 zipcode", "%1 country/region",
                                   "%1 country"};
    return parts;
}

const QStringList& addressKinds()
{
    static const QStringList kinds{"home", "business", "work", "other"};
    return kinds;
}

} // namespace

QList<int> CsvColumns::used() const
{
    // Address parts stand in the order they are joined, not in column order, so the list is sorted
    // before std::unique, which drops only neighbouring equals.
    QList<int> all = numbers;
    for (const QList<int>& source : addresses)
        all += source;
    if (name >= 0)
        all.append(name);
    if (family >= 0)
        all.append(family);
    if (org >= 0)
        all.append(org);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::optional<CsvColumns> CsvColumns::recognise(const QStringList& header)
{
    CsvColumns columns;
    QStringList names;
    // The lists and patterns above are in lower case, so a new name added there must be too. One
    // name is kept per column, empty ones included, so that an index here is the column's number.
    for (const QString& h : header)
        names.append(h.trimmed().toLower());
    // "name" is our own header's given name; beside "First Name" or "Given
    // Name" it is an export's full name, which those columns already cover.
    const bool givenElsewhere = std::any_of(names.begin(), names.end(),
                                            [](const QString& n) { return givenHeaders().contains(n); });
    // The first column that fits the given or family name is kept and later ones are passed over,
    // while every number column and every whole address is collected.
    for (int i = 0; i < names.size(); ++i) {
        const QString& n = names[i];
        if (isNumberHeader(n))
            columns.numbers.append(i);
        else if (columns.name < 0 && (givenHeaders().contains(n) || (n == u"name" && !givenElsewhere)))
            columns.name = i;
        else if (columns.family < 0 && familyHeaders().contains(n))
            columns.family = i;
        else if (isAddressHeader(n))
            columns.addresses.append(QList<int>{i});
    }
    // An address given in parts comes after the whole ones: a "Home Address"
    // beside "Home City" is Thunderbird's street line, so the parts win then.
    for (const QString& kind : addressKinds()) {
        QList<int> parts;
        for (const QString& part : addressPartHeaders())
            if (const int at = names.indexOf(part.arg(kind)); at >= 0)
                parts.append(at);
        // With "Home Address" in column 3 and "Home City" in column 4, the pass above left {3};
        // here it is removed and {3, 4} goes to the front. A lone "Home Address" is in the list
        // already and is not added twice, but a lone "Home Street" is known only as a part and is
        // added here.
        if (parts.size() > 1) {
            columns.addresses.removeAll(QList<int>{parts.first()});
            columns.addresses.prepend(parts);
        } else if (parts.size() == 1 && !columns.addresses.contains(parts)) {
            columns.addresses.append(parts);
        }
    }
    for (int i = 0; i < names.size() && columns.org < 0; ++i)
        if (orgHeaders().contains(names[i]))
            columns.org = i;
    // A header with nothing but "Company" gets through, so a caller that needs a number column has
    // to check for one itself.
    if (columns.used().isEmpty())
        return std::nullopt;
    return columns;
}

QString CsvColumns::knownHeaders()
{
    // The parts list is copied first because replaceInStrings() changes the list it is called on,
    // and this one is shared. All six texts go into a single arg() call, which fills the places by
    // number in one step.
    return QStringLiteral("numbers: %1, phone N - value; given name: name, %2; family name: %3 (or, for a "
                          "row without a name, %6); address: %4, address N - formatted, or its parts: %5 for home, "
                          "business, work, other")
        .arg(numberHeaders().join(u", "), givenHeaders().join(u", "), familyHeaders().join(u", "),
             addressHeaders().join(u", "), QStringList(addressPartHeaders()).replaceInStrings(QStringLiteral("%1 "), QString()).join(u", "),
             orgHeaders().join(u", "));
}

} // namespace phonebook::contacts
