#pragma once

#include "data/formats/Contact.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace phonebook::sync {

using contacts::Entry;

// The entries a card gives: one per TEL, in the card's order, with the
// mapping of vCard import (N or FN, ADR or LABEL); a number as the add window
// keeps it where it is one, as written otherwise, so nothing is dropped.
// Nothing for a card that cannot be read. Throws nothing.
std::optional<QList<Entry>> entriesOfCard(const QByteArray& vcard);

// A card holding `entries` (the same name, family and address, one TEL
// each), written by vCard export's writer. When `previous` is the card as the
// server had it, it is changed only where the entries differ from what it
// gave: its version, UID, every property this phone book does not keep
// (e-mail, photo, notes...), and the name, address and numbers that did not
// change stay as they were. Otherwise it is a new vCard 3.0 with `uid`.
QByteArray cardOf(const QList<Entry>& entries, const QByteArray& previous, const QString& uid);

// The same card text with another UID, for a copy kept as a card of its own.
QByteArray withUid(const QByteArray& vcard, const QString& uid);

} // namespace phonebook::sync
