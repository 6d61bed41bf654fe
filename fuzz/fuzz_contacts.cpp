// libFuzzer target for the contact readers and the vCard and CSV writers.
//
// The first byte picks the case:
//   0: the rest is read as a vCard file, 1: as a CSV file. Whatever it holds,
//      the reader ends (no hang, no crash, no growth past its bounds) and
//      refuses only with a FormatError that names a line of the input.
//   2, 3: the rest is cut into three texts, which are written as one entry's
//      name, family and address by the vCard (4.0, 3.0) writer, 4: by the CSV
//      writer; reading the file back must give the same three texts, except
//      that vCard has one line break for CR, LF and CRLF, and that a text
//      holding a NUL byte gives a card or row told as unreadable. Every vCard
//      line is at most 75 octets.

#include "data/formats/CsvReader.h"
#include "data/formats/CsvWriter.h"
#include "data/formats/FormatError.h"
#include "data/formats/Utf8.h"
#include "data/formats/VCardReader.h"
#include "data/formats/VCardWriter.h"

#include <QBuffer>

#include <cstdlib>

using namespace phonebook::contacts;

namespace {

void readAll(ContactSource& source, int lines)
{
    Contact contact;
    try {
        while (source.next(contact)) {
            if (contact.line < 1 || contact.line > lines)
                std::abort();
        }
    } catch (const FormatError& e) {
        if (e.line() < 1 || e.line() > lines + 1)
            std::abort();
    }
}

// The lines of `input` as the line reader counts them: every line end is
// one, whether LF, CRLF, a lone CR or CR CR LF.
int linesIn(const QByteArray& input)
{
    int lines = 1;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input[i] == '\n') {
            ++lines;
        } else if (input[i] == '\r') {
            if (input.mid(i, 3) == "\r\r\n")
                i += 2;
            else if (input.mid(i, 2) == "\r\n")
                i += 1;
            ++lines;
        }
    }
    return lines;
}

QString vcardLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 5;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    if (mode <= 1) {
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        const int lines = linesIn(input);
        if (mode == 0) {
            VCardReader reader(buffer);
            readAll(reader, lines);
        } else {
            CsvReader reader(buffer);
            readAll(reader, lines);
        }
        return 0;
    }

    // Three texts, valid UTF-8 as the table holds them.
    const QList<QByteArray> parts = input.split('\x01');
    QString texts[3];
    for (int i = 0; i < 3; ++i)
        texts[i] = utf8Text(parts.value(i));
    const QByteArray name = texts[0].toUtf8(), family = texts[1].toUtf8(), add = texts[2].toUtf8();
    QByteArray file;
    if (mode == 4) {
        appendCsvHeader(file);
        appendCsvRow(file, "0912", name, family, add);
    } else {
        appendVCard(file, "0912", name, family, add, mode == 2 ? VCardVersion::V4_0 : VCardVersion::V3_0);
        for (const QByteArray& line : file.split('\n'))
            if (line.size() > 76 || !isValidUtf8(line))
                std::abort();
    }
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    Contact contact;
    bool read = false;
    try {
        if (mode == 4) {
            CsvReader reader(buffer);
            read = reader.next(contact);
        } else {
            VCardReader reader(buffer);
            read = reader.next(contact);
        }
    } catch (const FormatError&) {
        std::abort(); // what we write we must read
    }
    // A NUL byte refuses its card or row, named, and reading goes on.
    const bool nul = texts[0].contains(QChar(0)) || texts[1].contains(QChar(0)) || texts[2].contains(QChar(0));
    if (nul) {
        if (!read || contact.unreadable.isEmpty())
            std::abort();
        return 0;
    }
    const bool empty = texts[0].isEmpty() && texts[1].isEmpty() && texts[2].isEmpty();
    if (mode == 4 && empty)
        return 0; // a row of nothing but the number: read, but nothing to compare
    if (!read)
        std::abort();
    const auto same = [&](const QString& got, const QString& wrote) {
        return mode == 4 ? got == wrote : got == vcardLineBreaks(wrote);
    };
    if (!same(contact.name, texts[0]) || !same(contact.family, texts[1]) || !same(contact.add, texts[2]))
        std::abort();
    return 0;
}
