#pragma once

#include "data/formats/Contact.h"
#include "data/formats/CsvColumns.h"
#include "data/formats/LineReader.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <vector>

struct csv_parser;

namespace phonebook::contacts {

// Reads CSV per RFC 4180 (quoted fields holding separators, quotes and line
// breaks; CRLF or LF; an optional byte-order mark) through libcsv in strict
// mode. The first row is the header (CsvColumns); the separator, ',' or ';',
// is the one the header line uses more. Fields must be UTF-8 and at most
// kMaxFieldBytes; a row may have fewer fields than the header (the missing
// ones are empty) but not more. Only the columns the phone book uses are
// kept, so memory is bounded by one row of them.
class CsvReader : public ContactSource {
public:
    explicit CsvReader(QIODevice& in);
    ~CsvReader() override;

    bool next(Contact& contact) override;
    qint64 bytesRead() const override { return lines_.bytesRead(); }

private:
    struct Row {
        int line = 0;
        std::vector<QByteArray> fields; // indexed by column; only used columns filled
    };

    static void onField(void* data, size_t length, void* self);
    static void onRowEnd(int terminator, void* self);
    void field(const char* data, size_t length);
    void rowEnd();
    void feed(QByteArrayView bytes);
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
    // An error met inside libcsv's callbacks, thrown once it has returned.
    int errorLine_ = 0;
    QString error_;
};

} // namespace phonebook::contacts
