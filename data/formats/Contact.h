#pragma once

#include "data/formats/ReadNotes.h"

#include <QList>
#include <QString>

namespace phonebook::contacts {

// One entry of the phone book: the four fields as the table holds them.
struct Entry {
    QString num, name, family, add;
    bool operator==(const Entry&) const = default;
};

// One card of a vCard file or one row of a CSV file, read but not yet
// checked: its numbers as written, each with the line it stands on.
struct Contact {
    struct Number {
        QString text;
        int line = 0;
    };

    int line = 0; // where the card or row begins
    QString name, family, add;
    QList<Number> numbers;
    // Why the card or row could not be read, when it could not (its fields
    // are then empty): "line 12: broken quoted-printable text ...".
    QString unreadable;
};

// Reads contacts one at a time from a file of one format.
class ContactSource {
public:
    virtual ~ContactSource() = default;
    // The next contact; false at the end of the input. A contact that cannot
    // be read comes back with `unreadable` set, and reading goes on after
    // it. Throws FormatError on input that is not of the format at all, and
    // platform::Error when reading fails.
    virtual bool next(Contact& contact) = 0;
    // How far into the input the reader is, for progress.
    virtual qint64 bytesRead() const = 0;
    virtual const ReadNotes& notes() const = 0;
};

// The largest field a file may hold; a card or row with a longer one is not read.
constexpr qsizetype kMaxFieldBytes = 1024 * 1024;

} // namespace phonebook::contacts
