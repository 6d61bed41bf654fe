// The vCard line rules, case by case: how text is cut into properties (folds,
// quoted-printable soft breaks, every kind of line end), how a line is split
// into group, name, parameters and value, how values are decoded, and that a
// line is written back byte for byte when it was not changed and folded
// correctly when it was.

#include "data/formats/LineReader.h"
#include "data/formats/Utf8.h"
#include "data/formats/VCardLine.h"

#include <QBuffer>
#include <QTest>

using namespace phonebook::contacts;
using namespace phonebook::contacts::vcard;

namespace {

// "group|NAME|p1,p2|value" with each parameter "name=value" (or the bare value).
QString described(const ContentLine& line)
{
    // An empty parameter name marks a bare 2.1 value such as JPEG, written without "=". Quotes
    // around a value stay, so a row can tell TYPE="pref,voice" from two separate types. A line
    // without a colon and one with an empty value look the same here, "|FN||" for both, which is
    // why hasColon() checks that flag apart.
    QStringList params;
    for (const Parameter& p : line.params)
        params.append(p.name.isEmpty() ? QString::fromUtf8(p.value) : QString::fromUtf8(p.name + '=' + p.value));
    // All four strings go in through one arg() call, so a "%1" inside a value is not taken for a
    // place to fill in.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::fromUtf8(line.group), QString::fromUtf8(line.name), params.join(u','), QString::fromUtf8(line.value));
}

} // namespace

// Each NAME_data() slot fills a table and Qt Test runs NAME() once for each of its rows, so a new
// case is mostly a new row. Slots without a table build their own input.
class VCardLineTest : public QObject {
    Q_OBJECT

private slots:
    // Text cut into properties; every raw text joined gives the input back.
    void split_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("CRLF") << QByteArray("BEGIN:VCARD\r\nFN:Ali\r\nEND:VCARD\r\n")
                              << QStringList{"|BEGIN||VCARD", "|FN||Ali", "|END||VCARD"};
        QTest::newRow("LF") << QByteArray("BEGIN:VCARD\nFN:Ali\nEND:VCARD\n")
                            << QStringList{"|BEGIN||VCARD", "|FN||Ali", "|END||VCARD"};
        // CR CR LF is one line end, not a lone CR followed by an empty line; lineNumbers() pins
        // down that it counts once.
        QTest::newRow("CR CR LF") << QByteArray("BEGIN:VCARD\r\r\nFN:Ali\r\r\nEND:VCARD\r\r\n")
                                  << QStringList{"|BEGIN||VCARD", "|FN||Ali", "|END||VCARD"};
        QTest::newRow("lone CR") << QByteArray("BEGIN:VCARD\rFN:Ali\rEND:VCARD\r")
                                 << QStringList{"|BEGIN||VCARD", "|FN||Ali", "|END||VCARD"};
        // The last property needs no line end, and none is added when it is written back.
        QTest::newRow("mixed, no end at the last") << QByteArray("A:1\r\nB:2\nC:3\rD:4")
                                                   << QStringList{"|A||1", "|B||2", "|C||3", "|D||4"};
        QTest::newRow("fold with space and tab") << QByteArray("NOTE:ab\r\n cd\r\n\tef\r\nX:1\r\n")
                                                 << QStringList{"|NOTE||abcdef", "|X||1"};
        // D8 B1 is one letter cut in two by the fold. Lines must therefore be joined as bytes
        // before anything is decoded; decoding each physical line by itself would break the
        // letter.
        QTest::newRow("fold inside a UTF-8 sequence") << QByteArray("FN:\xD8\r\n \xB1\r\n")
                                                      << QStringList{"|FN||\u0631"};
        QTest::newRow("folded CR CR LF") << QByteArray("NOTE:ab\r\r\n cd\r\r\n") << QStringList{"|NOTE||abcd"};
        // Android 2.1: a soft break inside the value, the next line taken as it stands.
        QTest::newRow("quoted-printable soft break")
            << QByteArray("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B1=D8=B6=D8=A7=\r\n=3B=3B\r\nTEL:1\r\n")
            << QStringList{"|N|CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE|=D8=B1=D8=B6=D8=A7=3B=3B", "|TEL||1"};
        // After a soft break the next line is taken whole, its leading space too: "a=", "b=", " c"
        // give "ab c". In a fold that space would be dropped.
        QTest::newRow("bare QUOTED-PRINTABLE, soft breaks over three lines")
            << QByteArray("FN;QUOTED-PRINTABLE:a=\r\nb=\r\n c\r\nX:1\r\n")
            << QStringList{"|FN|QUOTED-PRINTABLE|ab c", "|X||1"};
        // The value ends in "=" as if more followed, but END:VCARD is left as a line of its own
        // and the "=" stays in the value. Joined, the card would lose its end.
        QTest::newRow("a stray = before END:VCARD does not take it")
            << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:a=\r\nEND:VCARD\r\n")
            << QStringList{"|FN|ENCODING=QUOTED-PRINTABLE|a=", "|END||VCARD"};
        QTest::newRow("= without quoted-printable is text") << QByteArray("NOTE:a=\r\nX:1\r\n")
                                                            << QStringList{"|NOTE||a=", "|X||1"};
        // Blank lines give no property of their own, yet their bytes must be held in the raw text
        // of one, or the joined text in split() would fall short of the input.
        QTest::newRow("blank lines after a 2.1 photo")
            << QByteArray("PHOTO;ENCODING=BASE64;JPEG:AAAA\r\n BBBB\r\n\r\n\r\nTEL:1\r\n")
            << QStringList{"|PHOTO|ENCODING=BASE64,JPEG|AAAABBBB", "|TEL||1"};
        // A colon, semicolon or comma inside quotes separates nothing: the value of X-A starts at
        // the first colon outside them and is "v:w", with its own colon kept. The case of
        // parameter names is kept as well.
        QTest::newRow("group, parameters, quotes")
            << QByteArray("item1.TEL;type=CELL;TYPE=\"pref,voice\":+98 912\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
                          "X-A;LABEL=\"a:b;c\":v:w\r\n")
            << QStringList{"item1|TEL|type=CELL,TYPE=\"pref,voice\"|+98 912", "item1|X-ABLabel||_$!<Mobile>!$_",
                           "|X-A|LABEL=\"a:b;c\"|v:w"};
        QTest::newRow("a line that is no property") << QByteArray("BEGIN:VCARD\nFN\nEND:VCARD\n")
                                                    << QStringList{"|BEGIN||VCARD", "|FN||", "|END||VCARD"};
    }

    void split()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        const QList<ContentLine> lines = contentLines(text);
        QStringList got;
        QByteArray joined;
        for (const ContentLine& line : lines) {
            got.append(described(line));
            joined += write(line);
        }
        QCOMPARE(got, expected);
        // Holds only if each byte, line ends and folds included, belongs to exactly one line's raw
        // text.
        QCOMPARE(joined, text);
    }

    void lineNumbers()
    {
        const QList<ContentLine> lines = contentLines("A:1\r\r\nB;QP;ENCODING=QUOTED-PRINTABLE:x=\r\ny\r\n\r\nC:2\rD:\n 3\n");
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0].line, 1);
        QCOMPARE(lines[1].line, 2);
        QCOMPARE(lines[2].line, 5);
        QCOMPARE(lines[3].line, 6);
    }

    void hasColon()
    {
        const QList<ContentLine> lines = contentLines("FN\r\nFN:\r\n");
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines[0].hasColon);
        QVERIFY(lines[1].hasColon);
    }

    void types_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("3.0 list") << QByteArray("TEL;TYPE=cell,voice:1") << QStringList{"cell", "voice"};
        QTest::newRow("3.0 repeated") << QByteArray("TEL;TYPE=CELL;TYPE=PREF:1") << QStringList{"cell", "pref"};
        QTest::newRow("4.0 quoted") << QByteArray("TEL;VALUE=uri;TYPE=\"work,voice\":tel:1") << QStringList{"work", "voice"};
        // Bare parameters count as types, except those that name an encoding, whether written bare
        // or as ENCODING=.
        QTest::newRow("2.1 bare, encoding not a type")
            << QByteArray("TEL;CELL;HOME;ENCODING=QUOTED-PRINTABLE;QUOTED-PRINTABLE:1") << QStringList{"cell", "home"};
        QTest::newRow("none") << QByteArray("TEL:1") << QStringList{};
    }

    void types()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, types);
        QCOMPARE(parseLine(line).types(), types);
    }

    // A value as text: its encoding, then its CHARSET or the fallback.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("fallback");
        QTest::addColumn<QString>("expected"); // the text, or "error: ..." the error holds
        QTest::newRow("plain UTF-8") << QByteArray("FN:\xD8\xB9\xD9\x84\xDB\x8C") << QByteArray() << "علی";
        QTest::newRow("Android soft break")
            << QByteArray("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B1=D8=B6=D8=A7=DB=8C=DB=8C=\r\n=3B=3B\r\n")
            << QByteArray() << "رضایی;;";
        QTest::newRow("quoted-printable, lower-case hex") << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:=d8=b9") << QByteArray()
                                                          << "ع";
        // Byte ED is the Arabic yeh (U+064A) in windows-1256, so the text expected here differs
        // from the Persian spelling with U+06CC in the row above it. Decoding does not turn one
        // letter into the other.
        QTest::newRow("CHARSET windows-1256") << QByteArray("FN;CHARSET=windows-1256:\xd1\xd6\xc7\xed\xed") << QByteArray()
                                              << "رضايي";
        QTest::newRow("fallback windows-1256") << QByteArray("FN:\xd1\xd6\xc7\xed\xed") << QByteArray("windows-1256")
                                               << "رضايي";
        QTest::newRow("CHARSET over the fallback") << QByteArray("FN;CHARSET=UTF-8:\xD8\xB9") << QByteArray("windows-1252")
                                                   << "ع";
        // Two steps in order: "=E9" becomes the byte E9, which the character set then makes "é".
        QTest::newRow("2.1 quoted-printable windows-1252")
            << QByteArray("FN;CHARSET=WINDOWS-1252;QUOTED-PRINTABLE:Jos=E9") << QByteArray() << "José";
        QTest::newRow("3.0 base64") << QByteArray("NOTE;ENCODING=b:2LnZhNuM") << QByteArray() << "علی";
        QTest::newRow("2.1 BASE64 folded") << QByteArray("NOTE;ENCODING=BASE64:2LnZ\r\n hNuM\r\n") << QByteArray()
                                           << "علی";
        QTest::newRow("broken escape") << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:=G1") << QByteArray()
                                       << "error: broken quoted-printable text (\"=G1\" is not an escape)";
        // D1 opens a two-byte sequence and D6 cannot continue it. With neither CHARSET nor
        // fallback given, the text is refused rather than guessed at, and the error names the
        // property.
        QTest::newRow("not UTF-8") << QByteArray("FN:\xd1\xd6") << QByteArray() << "error: FN holds text that is not valid UTF-8";
        QTest::newRow("unknown charset") << QByteArray("FN;CHARSET=X-NONE:a") << QByteArray()
                                         << "error: unknown character set X-NONE";
        QTest::newRow("broken base64") << QByteArray("NOTE;ENCODING=b:@@@") << QByteArray() << "error: broken base64";
    }

    void decode()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, fallback);
        QFETCH(QString, expected);
        const QList<ContentLine> lines = contentLines(text);
        QCOMPARE(lines.size(), 1);
        QString error;
        const std::optional<QString> got = vcard::text(lines[0], fallback, &error);
        if (expected.startsWith(u"error: ")) {
            QVERIFY(!got);
            // mid(7) cuts off the "error: " mark of the table. The rest need only occur somewhere
            // in the message.
            QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        } else {
            QVERIFY2(got, qPrintable(error));
            QCOMPARE(*got, expected);
        }
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("parts");
        // Four semicolons make five components; the empty ones at the end are kept, since their
        // position says which field they are.
        QTest::newRow("N") << "Rezaei;Ali;;;" << QStringList{"Rezaei", "Ali", "", "", ""};
        QTest::newRow("escaped semicolon, comma, line break")
            << "a\\;b;c\\,d\\ne;f\\\\" << QStringList{"a;b", "c,d\ne", "f\\"};
        QTest::newRow("stray backslash kept") << "a\\x" << QStringList{"a\\x"};
    }

    void escapes()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, parts);
        QCOMPARE(components(value), parts);
        QStringList escaped;
        // Only the parts have to survive the round trip. The escaped text may differ from the
        // value they were read from.
        for (const QString& p : parts)
            escaped.append(escape(p));
        QCOMPARE(components(escaped.join(u';')), parts);
    }

    // A line made from its parts: at most 75 octets a physical line, never
    // cut inside a UTF-8 sequence or an =XX escape, and read back the same.
    void format_data()
    {
        QTest::addColumn<QByteArray>("logical");
        QTest::newRow("short") << QByteArray("FN:Ali");
        // These letters take two octets each in UTF-8, so the limit has to be counted in octets
        // and a fold may have to come before the 75th.
        QTest::newRow("long Persian") << QString("ADR:;;" + QString("خیابان آزادی، کوچه گلستان ").repeated(12)).toUtf8();
        QTest::newRow("long quoted-printable")
            << "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + encodeQuotedPrintable(QString("رضایی").repeated(20).toUtf8());
        // The 200 bytes become 600 characters of "=FF", which leaves no place to cut but between
        // two escapes.
        QTest::newRow("quoted-printable, escapes at every offset")
            << "NOTE;QUOTED-PRINTABLE:a" + encodeQuotedPrintable(QByteArray(200, '\xff'));
        QTest::newRow("grouped with parameters") << QByteArray("item2.TEL;TYPE=cell;PREF=1:+98 912 123 4567");
    }

    void format()
    {
        QFETCH(QByteArray, logical);
        ContentLine line = parseLine(logical);
        // Qualified, because inside this class plain format would find the test slot of that name.
        const QByteArray out = vcard::format(line);
        QVERIFY(out.endsWith("\r\n"));
        // The final CRLF goes first so that split() gives no empty last piece. The other pieces
        // still end in CR, which is taken off next.
        for (const QByteArray& physical : out.chopped(2).split('\n')) {
            const QByteArray l = physical.endsWith('\r') ? physical.chopped(1) : physical;
            QVERIFY2(l.size() <= 75, l.constData());
            // Each physical line has to be valid UTF-8 by itself, which it could not be if a
            // sequence were cut across two.
            QVERIFY(isValidUtf8(l));
            if (isQuotedPrintable(line)) {
                // Every escape whole on its line; only a soft break stands alone at the end.
                const QByteArray body = l.endsWith('=') && !out.endsWith(physical + '\n') ? l.chopped(1) : l;
                // On the first line this skips the "=" signs of the parameters, as in
                // CHARSET=UTF-8. A continuation line without a colon gives -1 + 1 = 0 and is
                // checked from its start.
                const qsizetype valueAt = body.indexOf(':') + 1;
                for (qsizetype i = valueAt; i < body.size(); ++i)
                    if (body[i] == '=')
                        QVERIFY2(i + 2 < body.size(), l.constData());
            }
        }
        const QList<ContentLine> back = contentLines(out);
        QCOMPARE(back.size(), 1);
        QCOMPARE(described(back[0]), described(line));
        // Optionals are compared, so a value that cannot be decoded must fail on both sides.
        QCOMPARE(vcard::text(back[0]), vcard::text(line));
        // Written again unchanged, it is the same bytes.
        QCOMPARE(write(back[0]), out);
    }

    // Changed, a line is made anew; untouched, its raw text stays.
    void changedLine()
    {
        QList<ContentLine> lines = contentLines("item1.TEL;TYPE=cell:0912\r\n");
        QCOMPARE(write(lines[0]), QByteArray("item1.TEL;TYPE=cell:0912\r\n"));
        // A new value alone changes nothing in what is written: while raw holds text, write()
        // gives that back. Whoever edits a line must also clear raw, as done below, or the edit is
        // lost.
        lines[0].value = "0935";
        QCOMPARE(write(lines[0]), QByteArray("item1.TEL;TYPE=cell:0912\r\n"));
        lines[0].raw.clear();
        QCOMPARE(write(lines[0]), QByteArray("item1.TEL;TYPE=cell:0935\r\n"));
    }

    // Streamed: properties not asked for are passed over and never held, a
    // held one beyond the limit is told as overlong.
    void reader()
    {
        QByteArray text = "BEGIN:VCARD\r\nPHOTO;ENCODING=b:" + QByteArray(300000, 'A') + "\r\n " + QByteArray(1000, 'B')
                          + "\r\nNOTE:" + QByteArray(5000, 'x') + "\r\nTEL:1\r\nEND:VCARD\r\n";
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        LineReader lines(in);
        // The filter sees the property name alone and returns whether the property is wanted.
        ContentLineReader reader(lines, [](QByteArrayView name) { return name != "PHOTO"; }, 4096);
        QStringList got;
        ContentLine line;
        // The same ContentLine is filled again on each call, so flags set for PHOTO and NOTE must
        // be cleared again by the time TEL is read.
        while (reader.next(line))
            got.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(line.line)
                           .arg(QString::fromUtf8(line.name))
                           .arg(line.passedOver)
                           .arg(line.overlong)
                           .arg(line.raw.size()));
        // The last number is the size of the raw text: 13 for "BEGIN:VCARD" with its CRLF, 0 for a
        // property passed over or overlong. PHOTO is passed over but not told as overlong, though
        // it is far beyond the limit.
        QCOMPARE(got, (QStringList{"1 BEGIN 0 0 13", "2 PHOTO 1 0 0", "4 NOTE 0 1 0", "5 TEL 0 0 7", "6 END 0 0 11"}));
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(VCardLineTest)
#include "tst_vcard_line.moc"
