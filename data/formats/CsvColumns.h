#pragma once

#include <QList>
#include <QStringList>

#include <optional>

namespace phonebook::contacts {

// Which columns of a CSV file's header hold what the phone book keeps. Our
// own header (num, name, family, add) is recognised, and the columns of the
// contact exports people have: Google's ("Given Name", "Family Name",
// "Phone 1 - Value", "Address 1 - Formatted"), Outlook's and Thunderbird's
// ("First Name", "Last Name", "Mobile Phone", "Home Phone", "Home Address"),
// and a few plain ones ("Phone", "Surname", "Address"). Names are compared
// without regard to case or surrounding spaces.
struct CsvColumns {
    QList<int> numbers;   // each gives an entry of its own
    int name = -1;        // given name
    int family = -1;
    // The organisation ("Company", Google's "Organization 1 - Name"): the
    // family name of a row that has no name, such as a business.
    int org = -1;
    // Each address source is one column holding a whole address, or the
    // parts of one (Outlook's "Home Street", "Home City", ...), joined with
    // "، " as a vCard's ADR is; the first source that gives text is taken.
    QList<QList<int>> addresses;

    // Every column the reader has to keep.
    QList<int> used() const;

    // Nothing when the header names no column the phone book knows.
    static std::optional<CsvColumns> recognise(const QStringList& header);

    // What recognise() knows, for messages and the README.
    static QString knownHeaders();
};

} // namespace phonebook::contacts
