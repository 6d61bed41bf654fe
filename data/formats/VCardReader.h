#pragma once

#include "data/formats/Contact.h"
#include "data/formats/LineReader.h"
#include "data/formats/VCardLine.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace phonebook::contacts {

// Reads vCard 2.1, 3.0 and 4.0 as phones and address books write them: many
// cards per file, any line end, folded lines, quoted-printable values with
// soft line breaks and a CHARSET, \-escapes, grouped properties (item1.TEL);
// the line rules are VCardLine's. Only the properties the phone book keeps
// are held (N, FN, ORG, ADR, LABEL, TEL), each up to kMaxFieldBytes; all
// others, photos included, are passed over as they are read, so memory stays
// bounded whatever the file holds.
//
// The mapping: family and name from N's family and given components, or,
// with no usable N, from FN (its last word the family, the rest the name);
// a card with neither (a business) takes its ORG as the family name; the
// address from the first ADR's components from street to country joined
// with "، ", or from LABEL where the card has no ADR; every TEL as written.
//
// A card is read by itself: one that cannot be read (a broken escape, a
// version this program does not read, no END:VCARD, a NUL byte) comes back
// unreadable with its line and the reason, and the next card is read. A card
// that begins inside another (2.1 phones nest them) is a card of its own. A
// line inside a card that is no property (Evolution writes a bare "FN") and
// text between cards are passed over and noted. Only a file whose first line
// is not BEGIN:VCARD is refused as a whole.
//
// Text that declares no CHARSET is UTF-8 where it is valid UTF-8, and in
// `legacy` otherwise; with `forced`, it is always in `legacy`.
class VCardReader : public ContactSource {
public:
    explicit VCardReader(QIODevice& in, QByteArray legacy = {}, bool forced = false);

    bool next(Contact& contact) override;
    qint64 bytesRead() const override { return lines_.bytesRead(); }
    const ReadNotes& notes() const override { return notes_; }

private:
    // A card being read; nested cards stand above the one they are in.
    struct Card {
        Contact contact;
        std::optional<QString> n, fn, org, adr, label;
        QString error; // the first reason it cannot be read
    };

    void take(Card& card, const vcard::ContentLine& property);
    QString text(const vcard::ContentLine& property);
    void finish(Card& card, Contact& contact) const;

    LineReader lines_;
    vcard::ContentLineReader properties_;
    QByteArray legacy_;
    bool forced_;
    std::vector<Card> open_;
    int skippedDepth_ = 0; // cards begun deeper than kMaxNesting, not yet ended
    bool seenCard_ = false;
    ReadNotes notes_;
};

} // namespace phonebook::contacts
