#pragma once

#include "data/formats/Contact.h"
#include "data/formats/CsvColumns.h"
#include "data/formats/LineReader.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct csv_parser;

namespace phonebook::contacts {

// Reads CSV per RFC 4180 (quoted fields holding separators, quotes and line
// breaks; CRLF or LF; an optional byte-order mark) through libcsv in strict
// mode. The first row is the header (CsvColumns); the separator, ',' or ';',
// is the one the header line uses more. Fields are UTF-8 or in the legacy
// encoding given (one in which ASCII bytes are ASCII), and at most
// kMaxFieldBytes; a row may have fewer fields than the header (the
// missing ones are empty) but not more. Only the columns the phone book uses
// are kept, so memory is bounded by one row of them.
//
// A row that cannot be read (a quote out of place, too many fields, a field
// too long, text not in the encoding, a NUL byte) comes back unreadable with
// its line and reason, and reading goes on at the next line; only a header
// that names nothing this program knows refuses the file.
class CsvReader : public ContactSource {
public:
    // Text is UTF-8 where it is valid UTF-8 and in `encoding` otherwise;
    // with `forced`, always in `encoding`.
    explicit CsvReader(QIODevice& in, QByteArray encoding = {}, bool forced = false);
    ~CsvReader() override;

    bool next(Contact& contact) override;
    qint64 bytesRead() const override { return lines_.bytesRead(); }
    const ReadNotes& notes() const override { return notes_; }

private:
    struct Row {
        int line = 0;
        std::vector<QByteArray> fields; // indexed by column; only used columns filled
        QString error;                  // why it cannot be read, "line N: ..."
    };

    static void onField(void* data, size_t length, void* self);
    static void onRowEnd(int terminator, void* self);
    void field(const char* data, size_t length);
    void rowEnd();
    void feed(QByteArrayView bytes, bool endsLine);
    void startParser();
    std::optional<QString> decoded(QByteArrayView bytes);
    QString notValid() const;
    void readHeader();
    void recogniseHeader();
    void fail(int line, const QString& what);
    void throwIfFailed();

    LineReader lines_;
    std::unique_ptr<csv_parser> parser_;
    std::deque<Row> rows_;
    Row row_;
    int column_ = 0;
    bool rowOpen_ = false;
    bool header_ = true;         // the row being read is the header
    QStringList headerNames_;
    CsvColumns columns_;
    std::vector<bool> used_;
    int lastRowEndLine_ = 0;
    bool finished_ = false;
    bool skipRest_ = false;      // the rest of a line a parse error was met on is passed over
    char separator_ = ',';
    QByteArray encoding_;        // empty for UTF-8
    bool forced_ = false;
    ReadNotes notes_;
    // An error met inside libcsv's callbacks, thrown once it has returned.
    int errorLine_ = 0;
    QString error_;
};

} // namespace phonebook::contacts
