#include "data/formats/Encoding.h"

#include "data/formats/Utf8.h"
#include "platform/Error.h"

#include <QIODevice>
#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <unicode/ucsdet.h>

#include <cstring>
#include <memory>

namespace phonebook::contacts {
namespace {

// The code pages a phone book meets, in the order that breaks a tie: Persian
// and Arabic first, then the West's, then the rest of Europe's.
const QList<QByteArray>& legacyCodePages()
{
    static const QList<QByteArray> pages{"windows-1256", "ISO-8859-6",   "windows-1252", "windows-1250",
                                         "windows-1251", "windows-1253", "windows-1254", "windows-1255",
                                         "KOI8-R",       "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-7",
                                         "ISO-8859-8",   "ISO-8859-9"};
    return pages;
}

// ICU names a Western text ISO-8859-1 even where it holds Windows-1252's
// letters in 0x80-0x9F; Windows-1252 reads both alike otherwise.
QByteArray codePageOf(QByteArrayView icuName)
{
    if (icuName.compare("ISO-8859-1", Qt::CaseInsensitive) == 0)
        return "windows-1252";
    if (icuName.compare("ISO-8859-8-I", Qt::CaseInsensitive) == 0)
        return "ISO-8859-8";
    for (const QByteArray& page : legacyCodePages())
        if (icuName.compare(page, Qt::CaseInsensitive) == 0)
            return page;
    return {};
}

// How unlikely it is that `text` is what its writer meant: each control
// character of 0x80-0x9F or undecodable byte counts 5; each word (a run of
// letters and marks) that mixes scripts, or a Latin word made mostly of
// accented letters (what Persian becomes when read as Windows-1252), 1.
int implausibility(QStringView text)
{
    int bad = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if ((c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c == QChar::ReplacementCharacter) {
            bad += 5;
            ++i;
            continue;
        }
        if (!c.isLetter()) {
            ++i;
            continue;
        }
        QChar::Script script = QChar::Script_Common;
        bool mixed = false;
        int letters = 0, accented = 0;
        for (; i < text.size() && (text[i].isLetter() || text[i].isMark()); ++i) {
            const QChar l = text[i];
            const QChar::Script s = l.script();
            if (s == QChar::Script_Common || s == QChar::Script_Inherited)
                continue;
            if (script == QChar::Script_Common)
                script = s;
            else if (s != script)
                mixed = true;
            ++letters;
            accented += l.unicode() >= 0x80;
        }
        if (mixed || (script == QChar::Script_Latin && accented >= 2 && accented * 2 >= letters))
            ++bad;
    }
    return bad;
}

} // namespace

bool isUtf8Name(QByteArrayView name)
{
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 || name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> encodingNamed(const QString& name)
{
    const QByteArray given = name.trimmed().toLatin1();
    if (given.isEmpty())
        return std::nullopt;
    if (isUtf8Name(given))
        return QByteArray("UTF-8");
    QStringDecoder decoder(given.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    static const QByteArray ascii = "BEGIN:VCARD;TEL=\"x\",\\n0123456789azAZ\r\n";
    if (decoder.decode(ascii) != QString::fromLatin1(ascii))
        return std::nullopt;
    const char* canonical = decoder.name();
    return canonical && *canonical ? QByteArray(canonical) : given;
}

void EncodingSniffer::feed(QByteArrayView bytes)
{
    if (!valid_ && sample_.size() >= kSampleBytes)
        return;
    if (valid_) {
        QByteArray joined;
        QByteArrayView chunk = bytes;
        if (!carry_.isEmpty()) {
            joined = carry_ + bytes.toByteArray();
            chunk = joined;
        }
        // A sequence cut off by the end of this feed waits for the next.
        qsizetype keep = chunk.size();
        for (qsizetype back = 1; back <= 3 && back <= chunk.size(); ++back) {
            const auto c = static_cast<unsigned char>(chunk[chunk.size() - back]);
            if (c < 0x80)
                break;
            if (c >= 0xC0) {
                const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (length > back)
                    keep = chunk.size() - back;
                break;
            }
        }
        if (isValidUtf8(chunk.first(keep))) {
            carry_ = chunk.sliced(keep).toByteArray();
            return;
        }
        valid_ = false;
        carry_.clear();
    }
    // Not UTF-8: keep the lines that are not, for detect().
    qsizetype start = 0;
    while (start < bytes.size() && sample_.size() < kSampleBytes) {
        const void* lf = std::memchr(bytes.data() + start, '\n', size_t(bytes.size() - start));
        const qsizetype end = lf ? static_cast<const char*>(lf) - bytes.data() + 1 : bytes.size();
        if (line_.size() < kSampleBytes)
            line_.append(bytes.sliced(start, std::min(end - start, kSampleBytes - line_.size())));
        start = end;
        if (!lf)
            break;
        if (!isValidUtf8(line_))
            sample_.append(line_.first(std::min(line_.size(), kSampleBytes - sample_.size())));
        line_.clear();
    }
}

std::optional<QByteArray> EncodingSniffer::detect() const
{
    QByteArray sample = sample_;
    if (sample.size() < kSampleBytes && !isValidUtf8(line_))
        sample.append(line_);
    return detectLegacyEncoding(sample);
}

std::optional<QByteArray> detectLegacyEncoding(QByteArrayView sample)
{
    if (sample.isEmpty())
        return std::nullopt;
    // The candidates: what ICU's detector finds, in its order of confidence,
    // then the code pages a Persian phone book meets most, which a few lines
    // of text may not be enough for ICU to name.
    QList<QByteArray> candidates;
    QList<int> confidence;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_SUCCESS(status)) {
        ucsdet_setText(detector.get(), sample.data(), int32_t(std::min<qsizetype>(sample.size(), INT32_MAX)), &status);
        int32_t found = 0;
        const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
        for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
            const QByteArray page = codePageOf(ucsdet_getName(matches[i], &status));
            if (!page.isEmpty() && !candidates.contains(page)) {
                candidates.append(page);
                confidence.append(ucsdet_getConfidence(matches[i], &status));
            }
        }
    }
    for (const QByteArray& page : {QByteArray("windows-1256"), QByteArray("windows-1252"), QByteArray("ISO-8859-6")})
        if (!candidates.contains(page)) {
            candidates.append(page);
            confidence.append(0);
        }

    // ICU judges byte statistics, which a short file has too few of: the
    // candidate whose words read as words wins, ICU's order breaking ties.
    std::optional<QByteArray> best;
    int bestScore = INT_MAX;
    for (const QByteArray& page : candidates) {
        QStringDecoder decoder(page.constData(), QStringDecoder::Flag::Stateless);
        if (!decoder.isValid())
            continue;
        const QString text = decoder.decode(sample);
        const int score = implausibility(text) + (decoder.hasError() ? 1000 : 0);
        if (score < bestScore) {
            bestScore = score;
            best = page;
        }
    }
    return best;
}

SniffedEncoding sniffEncoding(QIODevice& in)
{
    EncodingSniffer sniffer;
    if (in.isSequential()) {
        sniffer.feed(in.peek(kStreamBytes));
    } else {
        const qint64 at = in.pos();
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(chunk.data(), chunk.size());
            if (n < 0)
                throw platform::Error(QStringLiteral("could not be read (%1)").arg(in.errorString()));
            if (n == 0)
                break;
            sniffer.feed(QByteArrayView(chunk.constData(), n));
            if (sniffer.sampleFull())
                break;
        }
        if (!in.seek(at))
            throw platform::Error(QStringLiteral("could not be read again (%1)").arg(in.errorString()));
    }
    SniffedEncoding found;
    found.utf8 = sniffer.validUtf8();
    if (!found.utf8)
        found.legacy = sniffer.detect();
    return found;
}

} // namespace phonebook::contacts
