#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace phonebook::contacts {

// Lines worth naming in a summary: how many, and the first few of them.
struct LineList {
    static constexpr int kShown = 10;
    qint64 count = 0;
    QList<int> first;
    void add(int line);
    QString text() const; // "(lines 120, 388)", "(line 7)", "(lines 1, 2, ... and 40 more)"
};

// What a reader passed over without costing a contact.
struct ReadNotes {
    LineList notProperties; // lines inside a card that are not properties (a bare "FN")
    LineList outsideCards;  // lines between cards
    // The encoding a file's undeclared text was read in, where it was not
    // UTF-8 (a legacy code page, detected or given); empty otherwise.
    QByteArray legacyEncoding;
};

} // namespace phonebook::contacts
