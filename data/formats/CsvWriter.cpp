/*
 * Appends contact rows to the caller's buffer as CSV, passing each field through one quoting
 * helper and writing the separators outside it.
 */
#include "data/formats/CsvWriter.h"

namespace phonebook::contacts {
namespace {

bool needsQuotes(QByteArrayView field)
{
    for (char c : field)
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

void appendField(QByteArray& out, QByteArrayView field)
{
    const bool quote = needsQuotes(field);
    if (!quote) {
        out.append(field);
        return;
    }
    out.append('"');
    for (char c : field) {
        // An inner quote is doubled, so a"b goes out as "a""b".
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

void appendCsvHeader(QByteArray& out)
{
    // The last hex escape ends at n, which is no hex digit; a title starting with a to f would be
    // swallowed by it.
    out.append("\xEF\xBB\xBFnum,name,family,add\r\n");
}

void appendCsvRow(QByteArray& out, QByteArrayView num, QByteArrayView name, QByteArrayView family,
                  QByteArrayView add)
{
    appendField(out, num);
    out.append(',');
    appendField(out, name);
    out.append(',');
    appendField(out, family);
    out.append(',');
    appendField(out, add);
    out.append("\r\n");
}

} // namespace phonebook::contacts
