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

// One entry of a card to write, and the number it had when last in step
// (empty for an entry new to the card), so that a changed number keeps its
// TEL's place, group and parameters.
struct CardEntry {
    Entry entry;
    QString was;
};

// A card holding `entries` (all of one person: the same name, family and
// address; one TEL each).
//
// When `previous` is the card as the server has it, only what differs is
// written again, in the card's own version and encodings (a 2.1 card's
// quoted-printable stays quoted-printable): N and FN when the name changed,
// the first ADR when the address did, a TEL whose number changed keeps its
// group, TYPE, PREF and other parameters, a TEL no entry holds goes with its
// group's label, a new number is a TEL of its own; REV becomes `revision`
// where the card has one. Every other line, unknown and X- properties,
// PHOTO, groups, UID, the version, is kept byte for byte. A number's
// parameters are taken from `donor` (the card as last in step) where
// `previous` no longer holds its TEL.
//
// Otherwise it is a new vCard 3.0 with `uid`, written by vCard export's writer.
QByteArray cardOf(const QList<CardEntry>& entries, const QByteArray& previous, const QString& uid,
                  const QByteArray& donor = {}, const QByteArray& revision = {});

// The same card text with another UID, for a copy kept as a card of its own.
QByteArray withUid(const QByteArray& vcard, const QString& uid);

} // namespace phonebook::sync
