#pragma once

#include "data/formats/Contact.h"
#include "data/formats/LineReader.h"
#include "data/formats/VCardLine.h"

#include <QByteArray>

namespace phonebook::contacts {

// Reads vCard 2.1, 3.0 and 4.0 as phones and address books write them: many
// cards per file, any line end, folded lines, quoted-printable values with
// soft line breaks and a CHARSET, \-escapes, grouped properties (item1.TEL);
// the line rules are VCardLine's. Only the properties the phone book keeps
// are held (N, FN, ADR, LABEL, TEL), each up to kMaxFieldBytes; all others,
// photos included, are passed over as they are read, so memory stays
// bounded whatever the file holds.
//
// The mapping: family and name from N's family and given components, or,
// with no usable N, from FN (its last word the family, the rest the name);
// the address from the first ADR's components from street to country joined
// with "، ", or from LABEL where the card has no ADR; every TEL as written.
class VCardReader : public ContactSource {
public:
    explicit VCardReader(QIODevice& in);

    bool next(Contact& contact) override;
    qint64 bytesRead() const override { return lines_.bytesRead(); }

private:
    bool readProperty(vcard::ContentLine& property);
    QString text(const vcard::ContentLine& property) const;

    LineReader lines_;
    vcard::ContentLineReader properties_;
    bool seenCard_ = false;
};

} // namespace phonebook::contacts
