#include "data/formats/LineReader.h"

#include "platform/Error.h"

#include <QIODevice>

#include <cstring>

namespace phonebook::contacts {

LineReader::LineReader(QIODevice& in)
    : in_(in)
{
}

bool LineReader::fill()
{
    if (eof_)
        return false;
    buffer_.resize(kChunk);
    const qint64 n = in_.read(buffer_.data(), kChunk);
    if (n < 0)
        throw platform::Error(QStringLiteral("could not be read (%1)").arg(in_.errorString()));
    buffer_.resize(n);
    pos_ = 0;
    if (n == 0) {
        eof_ = true;
        return false;
    }
    if (atStart_) {
        // A byte-order mark split across reads would take a two-byte read;
        // files and pipes hand out far more than three bytes at once.
        if (buffer_.startsWith("\xEF\xBB\xBF"))
            pos_ = 3;
        atStart_ = false;
    }
    return true;
}

bool LineReader::nextPiece(QByteArrayView& piece, bool& endsLine)
{
    while (pos_ >= buffer_.size()) {
        if (!fill()) {
            if (lineOpen_) {
                // The last line had no line ending: close it with an empty piece.
                lineOpen_ = false;
                piece = {};
                endsLine = true;
                return true;
            }
            return false;
        }
    }
    if (!lineOpen_) {
        ++line_;
        lineOpen_ = true;
    }
    const char* start = buffer_.constData() + pos_;
    const qsizetype available = buffer_.size() - pos_;
    const void* lf = std::memchr(start, '\n', size_t(available));
    const qsizetype length = lf ? static_cast<const char*>(lf) - start + 1 : available;
    endsLine = lf != nullptr;
    if (endsLine)
        lineOpen_ = false;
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
        if (endsLine && piece.endsWith('\n'))
            piece.chop(1);
        const qsizetype room = limit - line.size();
        if (piece.size() > room) {
            overlong = true;
            piece.truncate(room);
        }
        line.append(piece);
    }
    if (!any)
        return false;
    // The CR of a CRLF ending may have been the last byte kept under the limit.
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

} // namespace phonebook::contacts
