#include "data/formats/LineReader.h"

#include "platform/Error.h"

#include <QIODevice>

#include <cstring>

namespace phonebook::contacts {

LineReader::LineReader(QIODevice& in)
    : in_(in)
{
}

bool LineReader::ensure(qsizetype n)
{
    while (buffer_.size() - pos_ < n) {
        if (eof_)
            return false;
        // What is left moves to the front; a read then fills the rest.
        if (pos_ > 0) {
            buffer_.remove(0, pos_);
            pos_ = 0;
        }
        const qsizetype have = buffer_.size();
        buffer_.resize(have + kChunk);
        const qint64 got = in_.read(buffer_.data() + have, kChunk);
        if (got < 0)
            throw platform::Error(QStringLiteral("could not be read (%1)").arg(in_.errorString()));
        buffer_.resize(have + got);
        if (got == 0)
            eof_ = true;
    }
    return true;
}

bool LineReader::nextPiece(QByteArrayView& piece, bool& endsLine)
{
    if (atStart_) {
        atStart_ = false;
        ensure(3);
        if (QByteArrayView(buffer_).startsWith("\xEF\xBB\xBF"))
            pos_ = 3;
    }
    if (!ensure(1)) {
        if (lineOpen_) {
            // The last line had no line end: close it with an empty piece.
            lineOpen_ = false;
            endSize_ = 0;
            piece = {};
            endsLine = true;
            return true;
        }
        return false;
    }
    if (!lineOpen_) {
        ++line_;
        lineOpen_ = true;
    }
    const char* start = buffer_.constData() + pos_;
    const qsizetype available = std::min(buffer_.size() - pos_, kChunk);
    qsizetype at = 0;
    while (at < available && start[at] != '\n' && start[at] != '\r')
        ++at;
    qsizetype length = at;
    endsLine = at < available;
    if (endsLine) {
        qsizetype endLength = 1;
        if (start[at] == '\r') {
            // A CR may begin CRLF or CR CR LF: look at what follows, reading
            // on when the CR is the last byte read so far.
            ensure(at + 3);
            start = buffer_.constData() + pos_; // the buffer may have moved
            const qsizetype after = buffer_.size() - pos_ - at;
            const char* cr = start + at;
            if (after >= 2 && cr[1] == '\n')
                endLength = 2;
            else if (after >= 3 && cr[1] == '\r' && cr[2] == '\n')
                endLength = 3;
        }
        std::memcpy(end_, start + at, size_t(endLength));
        endSize_ = endLength;
        length = at + endLength;
        lineOpen_ = false;
    }
    piece = QByteArrayView(start, length);
    pos_ += length;
    consumed_ += length;
    return true;
}

bool LineReader::nextLine(QByteArray& line, qsizetype limit, bool& overlong)
{
    line.clear();
    overlong = false;
    QByteArrayView piece;
    bool endsLine = false;
    bool any = false;
    while (!endsLine && nextPiece(piece, endsLine)) {
        any = true;
        if (endsLine)
            piece.chop(endSize_);
        const qsizetype room = limit - line.size();
        if (piece.size() > room) {
            overlong = true;
            piece.truncate(room);
        }
        line.append(piece);
    }
    return any;
}

} // namespace phonebook::contacts
