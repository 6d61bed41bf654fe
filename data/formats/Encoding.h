#pragma once

// The character encoding of a contact file's text. Phones and address books
// write UTF-8 today; desktop mail programs on Windows write the system's code
// page (Windows-1252 in the West, Windows-1256 on a Persian or Arabic system),
// and older Arabic software ISO-8859-6. A file is taken as UTF-8 where its
// bytes are valid UTF-8; otherwise its encoding is told from its bytes among
// those code pages.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QIODevice;

namespace phonebook::contacts {

// An encoding a user may name (--encoding): any QStringDecoder knows (ICU's
// names and aliases: "windows-1256", "cp1252", "ISO-8859-6", "utf8"), as long
// as ASCII bytes stand for ASCII in it, which the line and CSV rules need (so
// not UTF-16 or UTF-32). Its canonical name, or nothing.
std::optional<QByteArray> encodingNamed(const QString& name);

bool isUtf8Name(QByteArrayView name);

// Looks at bytes as they are fed: whether they are all valid UTF-8, and a
// sample of the lines that are not, from which detect() tells their encoding.
class EncodingSniffer {
public:
    static constexpr qsizetype kSampleBytes = 256 * 1024;

    void feed(QByteArrayView bytes);
    // Whether every byte fed so far is valid UTF-8 (a sequence cut off at the
    // very end counts as valid: more may follow).
    bool validUtf8() const { return valid_; }
    // Whether more bytes would change nothing: not UTF-8, and the sample full.
    bool sampleFull() const { return !valid_ && sample_.size() >= kSampleBytes; }
    // The legacy code page the bytes that are not UTF-8 are most likely in;
    // nothing when none of them fits.
    std::optional<QByteArray> detect() const;

private:
    bool valid_ = true;
    QByteArray carry_;   // the start of a UTF-8 sequence cut off by the end of a feed
    QByteArray line_;    // the line being fed, up to the sample's room
    bool lineBad_ = false;
    QByteArray sample_;  // lines holding bytes that are not UTF-8
};

// The legacy code page `sample` is most likely in: the candidates ICU's
// detector (ucsdet) finds, among the code pages a phone book meets, each
// decoded and judged by whether its words keep to one script; ICU's
// confidence breaks ties. Nothing when none fits.
std::optional<QByteArray> detectLegacyEncoding(QByteArrayView sample);

// What sniffEncoding() found.
struct SniffedEncoding {
    bool utf8 = true;             // all the bytes looked at are valid UTF-8
    std::optional<QByteArray> legacy; // otherwise the code page detected, if any
};

// Looks at the bytes of `in` and leaves it where it was: a file (a seekable
// device) is read through and put back at its start; a stream only as far as
// its first kStreamBytes, which stay in the device's buffer to be read.
// Throws platform::Error when reading fails.
constexpr qint64 kStreamBytes = 1024 * 1024;
SniffedEncoding sniffEncoding(QIODevice& in);

} // namespace phonebook::contacts
