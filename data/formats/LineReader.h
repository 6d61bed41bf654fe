#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace phonebook::contacts {

// Reads a text file line by line in pieces of bounded size, so that a file
// of any size, or a single line of any length, is read in bounded memory.
// A UTF-8 byte-order mark at the very start is dropped. Every line end that
// programs write counts as one: LF, CRLF, a lone CR (old Macs), and CR CR LF
// (what a CRLF file becomes when a program turns its LFs into CRLFs once
// more, as seen in iPhone exports). Read errors throw platform::Error.
class LineReader {
public:
    static constexpr qsizetype kChunk = 64 * 1024;

    explicit LineReader(QIODevice& in);

    // The next piece of the current line: at most about kChunk bytes, ending
    // at and including the line end when the line ends within it. False at
    // the end of the file. `lineNumber()` is the number (from 1) of the line
    // the piece belongs to; `endsLine` tells whether the piece holds the
    // line's end.
    bool nextPiece(QByteArrayView& piece, bool& endsLine);

    // The next whole line without its line end, keeping at most `limit`
    // bytes of it; `overlong` tells that more was read and dropped. False at
    // the end of the file. `lineEnd()` is then the line end it had.
    bool nextLine(QByteArray& line, qsizetype limit, bool& overlong);

    int lineNumber() const { return line_; }
    qint64 bytesRead() const { return consumed_; }
    // The line end of the last line that ended: "\n", "\r\n", "\r", "\r\r\n",
    // or empty for a last line without one.
    QByteArrayView lineEnd() const { return QByteArrayView(end_, endSize_); }

private:
    // Makes at least `n` unread bytes available unless the input ends first;
    // whether it did.
    bool ensure(qsizetype n);

    QIODevice& in_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qint64 consumed_ = 0;
    int line_ = 0;
    bool lineOpen_ = false; // a piece of line_ was handed out and its end is still to come
    bool atStart_ = true;
    bool eof_ = false;
    char end_[3] = {};
    qsizetype endSize_ = 0;
};

} // namespace phonebook::contacts
