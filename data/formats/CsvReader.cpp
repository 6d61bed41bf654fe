/*
 * Turns a CSV stream into contacts one row at a time, with libcsv splitting the text and its
 * callbacks collecting fields into the open row. The first call of next() reads the header, which
 * fixes the separator and the wanted columns; after that next() feeds pieces of lines until a
 * finished row is queued, then decodes that row's fields into a contact. The callbacks leave
 * errors in shared members instead of throwing, so these are checked once libcsv returns. A bad
 * row goes into the same queue as the good ones, which keeps file order.
 */
#include "data/formats/CsvReader.h"

#include "data/formats/Encoding.h"
#include "data/formats/FormatError.h"
#include "data/formats/Utf8.h"

#include <csv.h>

#include <QStringDecoder>

#include <cstdlib>

namespace phonebook::contacts {
namespace {

// libcsv grows one field's buffer as it reads it; refusing to grow it past
// the largest field we take is what keeps a 100 MB field from being read
// into memory. libcsv then reports CSV_ENOMEM.
void* boundedRealloc(void* block, size_t size)
{
    // Returning null leaves the old block in place, as realloc does when it fails, so csv_free()
    // can still release it.
    if (size > size_t(kMaxFieldBytes) + 4096)
        return nullptr;
    return std::realloc(block, size);
}

// RFC 4180 keeps spaces as part of a field; libcsv drops them unless told
// that no character is a space.
int noSpace(unsigned char)
{
    return 0;
}

char separatorOf(QByteArrayView header)
{
    // Separators inside quotes do not count: "a;b;c",num has one comma and no semicolon. A doubled
    // quote flips the flag twice and so changes nothing. A tie, or a header of one column, gives a
    // comma.
    qsizetype commas = 0, semicolons = 0;
    bool quoted = false;
    for (char c : header) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

} // namespace

CsvReader::CsvReader(QIODevice& in, QByteArray encoding, bool forced)
    : lines_(in), parser_(std::make_unique<csv_parser>()), encoding_(std::move(encoding)), forced_(forced)
{
    // From here on an empty name stands for UTF-8, so the other methods test only for that.
    if (isUtf8Name(encoding_))
        encoding_.clear();
    startParser();
}

void CsvReader::startParser()
{
    // csv_init() resets the whole parser, so the functions and the separator must be set again
    // after it. The strict flags make a misplaced quote, and a quoted field still open at the end,
    // errors rather than text.
    if (csv_init(parser_.get(), CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw platform::Error(QStringLiteral("could not start the CSV reader"));
    csv_set_realloc_func(parser_.get(), boundedRealloc);
    csv_set_space_func(parser_.get(), noSpace);
    csv_set_delim(parser_.get(), static_cast<unsigned char>(separator_));
}

std::optional<QString> CsvReader::decoded(QByteArrayView bytes)
{
    // UTF-8 where the text is valid UTF-8, unless an encoding was given.
    if (encoding_.isEmpty() || !forced_) {
        // The test is made field by field, so one file may mix UTF-8 with the other encoding. A
        // forced encoding skips it, since bytes meant in that encoding can happen to be valid
        // UTF-8.
        if (isValidUtf8(bytes))
            return utf8Text(bytes);
        if (encoding_.isEmpty())
            return std::nullopt;
    }
    QStringDecoder decoder(encoding_.constData(), kFieldDecoding);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    notes_.legacyEncoding = encoding_;
    return text;
}

QString CsvReader::notValid() const
{
    if (!encoding_.isEmpty())
        return QStringLiteral("not valid %1").arg(QString::fromLatin1(encoding_));
    return forced_ ? QStringLiteral("not valid UTF-8")
                   : QStringLiteral("not valid UTF-8 (its encoding could not be told: give --encoding)");
}

CsvReader::~CsvReader()
{
    csv_free(parser_.get());
}

void CsvReader::fail(int line, const QString& what)
{
    // The first error is kept because later ones may only follow from it: a header field that
    // cannot be decoded becomes an empty name, which may then leave no known column.
    if (error_.isEmpty()) {
        errorLine_ = line;
        error_ = what;
    }
}

void CsvReader::throwIfFailed()
{
    if (!error_.isEmpty())
        throw FormatError(errorLine_, error_);
}

void CsvReader::onField(void* data, size_t length, void* self)
{
    static_cast<CsvReader*>(self)->field(static_cast<const char*>(data), length);
}

void CsvReader::onRowEnd(int, void* self)
{
    static_cast<CsvReader*>(self)->rowEnd();
}

void CsvReader::field(const char* data, size_t length)
{
    if (!rowOpen_) {
        rowOpen_ = true;
        row_.line = lines_.lineNumber();
        column_ = 0;
        // Sized to the header, so a short row has empty fields at its end and next() can index any
        // used column without a bounds check.
        if (!header_)
            row_.fields.assign(headerNames_.size(), QByteArray());
    }
    const int column = column_++;
    if (header_) {
        const std::optional<QString> name = decoded(QByteArrayView(data, qsizetype(length)));
        if (!name)
            fail(row_.line, QStringLiteral("the header holds text that is %1").arg(notValid()));
        headerNames_.append(name.value_or(QString()));
        return;
    }
    // Only the first extra field sets the error. The row still runs to its end, so the parser
    // stays in step and the next row is read as usual.
    if (column >= headerNames_.size()) {
        if (row_.error.isEmpty())
            row_.error = QStringLiteral("line %1: the row has more fields than the header's %2")
                             .arg(row_.line)
                             .arg(headerNames_.size());
        return;
    }
    if (used_.empty() || !used_[column])
        return;
    // The bytes are copied because libcsv uses its buffer again for the next field.
    row_.fields[column] = QByteArray(data, qsizetype(length));
}

void CsvReader::rowEnd()
{
    lastRowEndLine_ = lines_.lineNumber();
    if (!rowOpen_)
        return;
    rowOpen_ = false;
    if (header_) {
        header_ = false;
        recogniseHeader();
        return;
    }
    rows_.push_back(std::move(row_));
    // A moved-from row has no dependable contents, so a new one takes its place; otherwise an old
    // error could cling to the next row.
    row_ = Row{};
}

void CsvReader::feed(QByteArrayView bytes, bool endsLine)
{
    const size_t done = csv_parse(parser_.get(), bytes.data(), size_t(bytes.size()), onField, onRowEnd, this);
    throwIfFailed();
    // csv_parse() returns how many bytes it took, and fewer than were given means it stopped on an
    // error.
    if (done == size_t(bytes.size()))
        return;
    const int line = lines_.lineNumber();
    const QString what = csv_error(parser_.get()) == CSV_ENOMEM
                             ? QStringLiteral("a field of more than 1 MB")
                             : QStringLiteral("a quote out of place: a quoted field must be closed by a quote "
                                              "followed by a separator or the end of the line, and a field "
                                              "that holds quotes must be quoted with each quote doubled");
    if (header_)
        throw FormatError(line, what);
    // The row is told as unreadable; reading starts again on the next line.
    Row bad;
    bad.line = rowOpen_ ? row_.line : line;
    bad.error = QStringLiteral("line %1: %2").arg(line).arg(what);
    rows_.push_back(std::move(bad));
    row_ = Row{};
    rowOpen_ = false;
    // The old field buffer is freed first, as csv_init() would lose the pointer to it. The new
    // parser knows nothing of the open quote, so when this piece did not end its line, next() has
    // to throw away the remaining pieces before feeding again.
    csv_free(parser_.get());
    startParser();
    skipRest_ = !endsLine;
}

void CsvReader::readHeader()
{
    // The header's first line, held only until the separator is known.
    QByteArray first;
    QByteArrayView piece;
    bool endsLine = false;
    while (!endsLine && lines_.nextPiece(piece, endsLine)) {
        if (first.size() + piece.size() > kMaxFieldBytes)
            throw FormatError(1, QStringLiteral("the header line is longer than 1 MB"));
        first.append(piece);
    }
    separator_ = separatorOf(first);
    csv_set_delim(parser_.get(), static_cast<unsigned char>(separator_));
    feed(first, true);
    // A quoted header field may hold a line break, so the header can run on past its first line.
    while (header_ && lines_.nextPiece(piece, endsLine))
        feed(piece, endsLine);
    if (header_) {
        // A header with no line break after it is still inside libcsv when the input ends;
        // csv_fini() hands over its last field and ends the row, which runs recogniseHeader().
        if (csv_fini(parser_.get(), onField, onRowEnd, this) != 0)
            throw FormatError(1, QStringLiteral("the header holds a quoted field that is never closed"));
        finished_ = true;
        throwIfFailed();
    }
    // An accepted header leaves one flag per column and a refused one has already thrown, so no
    // flags means that no row came at all.
    if (used_.empty())
        throw FormatError(1, QStringLiteral("not a CSV file with a header: the file is empty"));
}

void CsvReader::recogniseHeader()
{
    const std::optional<CsvColumns> columns = CsvColumns::recognise(headerNames_);
    if (!columns) {
        fail(row_.line, QStringLiteral("the header names no column this program knows (%1)")
                            .arg(CsvColumns::knownHeaders()));
        return;
    }
    // Checked apart from the case above, because a header with only names or addresses is
    // recognised but gives no entries.
    if (columns->numbers.isEmpty()) {
        fail(row_.line, QStringLiteral("the header names no telephone-number column (%1)")
                            .arg(CsvColumns::knownHeaders()));
        return;
    }
    columns_ = *columns;
    used_.assign(headerNames_.size(), false);
    for (int c : columns_.used())
        used_[c] = true;
}

bool CsvReader::next(Contact& contact)
{
    if (header_ && !finished_)
        readHeader();
    for (;;) {
        while (rows_.empty() && !finished_) {
            QByteArrayView piece;
            bool endsLine = false;
            if (lines_.nextPiece(piece, endsLine)) {
                if (skipRest_) {
                    skipRest_ = !endsLine;
                    continue;
                }
                feed(piece, endsLine);
                continue;
            }
            finished_ = true;
            if (csv_fini(parser_.get(), onField, onRowEnd, this) != 0) {
                Row bad;
                bad.line = rowOpen_ ? row_.line : lastRowEndLine_ + 1;
                bad.error = QStringLiteral("line %1: a quoted field begun on this line or after is never closed")
                                .arg(bad.line);
                rows_.push_back(std::move(bad));
            }
            throwIfFailed();
        }
        if (rows_.empty())
            return false;
        Row row = std::move(rows_.front());
        rows_.pop_front();

        contact = Contact{};
        contact.line = row.line;
        if (!row.error.isEmpty()) {
            contact.unreadable = row.error;
            return true;
        }
        QString error;
        // Decodes a field only when it is asked for, so bad text in a column that is not needed
        // does not spoil the row. After an error it returns an empty string and the work goes on;
        // the first error is dealt with once all fields are done.
        const auto text = [&](int column) {
            if (column < 0 || row.fields[column].isEmpty())
                return QString();
            std::optional<QString> t = decoded(row.fields[column]);
            if (!t && error.isEmpty())
                error = QStringLiteral("line %1: the field \"%2\" holds text that is %3")
                            .arg(row.line)
                            .arg(headerNames_[column], notValid());
            if (t && t->contains(QChar(0)) && error.isEmpty())
                error = QStringLiteral("line %1: the field \"%2\" holds a NUL byte").arg(row.line).arg(headerNames_[column]);
            return t.value_or(QString());
        };
        contact.name = text(columns_.name);
        contact.family = text(columns_.family);
        if (contact.name.isEmpty() && contact.family.isEmpty())
            contact.family = text(columns_.org).trimmed(); // a business
        // Empty parts are left out of the join, so a street and a country with no city between
        // them give two parts, not three. Sources after the first filled one are not decoded.
        for (const QList<int>& source : columns_.addresses) {
            QStringList parts;
            for (int c : source)
                if (!row.fields[c].isEmpty())
                    parts.append(text(c));
            if (!parts.isEmpty()) {
                contact.add = parts.join(QStringLiteral("، "));
                break;
            }
        }
        bool filled = !contact.name.isEmpty() || !contact.family.isEmpty() || !contact.add.isEmpty();
        for (int c : columns_.numbers) {
            // Google writes several numbers of one kind into one field: "a ::: b".
            for (const QString& number : text(c).split(QStringLiteral(":::"))) {
                // "a ::: b" gives "a " and " b": trimming only decides whether a piece is empty,
                // and the text is kept as written.
                if (!number.trimmed().isEmpty())
                    contact.numbers.append({number, row.line});
            }
            // The raw field counts, so a row whose number field holds only spaces is still
            // returned, with no numbers, rather than dropped in silence.
            filled = filled || !row.fields[c].isEmpty();
        }
        if (!error.isEmpty()) {
            const int line = contact.line;
            // What was already filled in is cleared, so an unreadable contact carries just its
            // line and the reason.
            contact = Contact{};
            contact.line = line;
            contact.unreadable = error;
            return true;
        }
        if (filled) // a row of empty fields (",,,") stands for nothing
            return true;
    }
}

} // namespace phonebook::contacts
