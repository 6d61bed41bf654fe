#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace phonebook::contacts {

enum class VCardVersion { V3_0, V4_0 };

// One entry as a vCard: VERSION, FN (name and family), N (family;given;;;),
// TEL (a tel: URI in 4.0), ADR with the whole address in its street
// component. UTF-8, CRLF, text escaped (\\ \, \; and \n for any line break),
// lines folded as VCardLine folds them. The fields come
// as the table's UTF-8 text.
void appendVCard(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                 QByteArrayView add, VCardVersion version);

} // namespace phonebook::contacts
