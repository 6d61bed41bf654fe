#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace phonebook::contacts {

// CSV as spreadsheet programs read it: a UTF-8 byte-order mark (without it
// they take the bytes for the local code page and Persian comes out as
// garbage), the header num,name,family,add, CRLF after every row, and a field
// quoted per RFC 4180 when it holds a comma, a quote or a line break.
void appendCsvHeader(QByteArray& out);
void appendCsvRow(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                  QByteArrayView add);

} // namespace phonebook::contacts
