#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace phonebook::contacts {

// Reads a text file line by line in pieces of bounded size, so that a file
// of any size, or a single line of any length, is read in bounded memory.
// A UTF-8 byte-order mark at the very start is dropped. Lines end in LF; a
// CR before it belongs to the line ending. Read errors throw platform::Error.
class LineReader {
public:
    static constexpr qsizetype kChunk = 64 * 1024;

    explicit LineReader(QIODevice& in);

    // The next piece of the current line: at most kChunk bytes, ending at
    // and including the LF when the line ends within it. False at the end of
    // the file. `lineNumber()` is the number (from 1) of the line the piece
    // belongs to; `endsLine` tells whether the piece holds the line's end.
    bool nextPiece(QByteArrayView& piece, bool& endsLine);

    // The next whole line without its line ending, keeping at most `limit`
    // bytes of it; `overlong` tells that more was read and dropped. False at
    // the end of the file.
    bool nextLine(QByteArray& line, qsizetype limit, bool& overlong);

    int lineNumber() const { return line_; }
    qint64 bytesRead() const { return consumed_; }

private:
    bool fill();

    QIODevice& in_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qint64 consumed_ = 0;
    int line_ = 0;
    bool lineOpen_ = false; // a piece of line_ was handed out and its end is still to come
    bool atStart_ = true;
    bool eof_ = false;
};

} // namespace phonebook::contacts
