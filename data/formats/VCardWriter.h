#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace phonebook::contacts {

enum class VCardVersion { V3_0, V4_0 };

// One person as a card: the table's UTF-8 text, and every number of theirs,
// each with the TYPEs it is known by ("cell", "work"; lower case), if any.
struct VCardPerson {
    struct Number {
        QByteArrayView num;
        QStringList types;
    };
    QByteArrayView name, family, add;
    QList<Number> numbers;
};

// A person as a card phones import as one contact: VERSION, FN (name and
// family, or the first number for a person with neither), N (family;given;;;)
// when there is a name, a TEL for each number (with its TYPE where known; a
// tel: URI in 4.0; a number beginning 00 written +, as phones expect
// international numbers), ADR with the whole address in its street component
// when there is one. No property is written empty. UTF-8, CRLF, text escaped,
// lines folded as VCardLine folds them.
void appendPersonCard(QByteArray& out, const VCardPerson& person, VCardVersion version);

// One entry as a card of its own: appendPersonCard with one number.
void appendVCard(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                 QByteArrayView add, VCardVersion version);

// A number as phones expect it in a card: one beginning 00 as +, the rest as it is.
QByteArray internationalNumber(QByteArrayView num);

} // namespace phonebook::contacts
