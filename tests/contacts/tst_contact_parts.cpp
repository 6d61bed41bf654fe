// The small rules of contact files, case by case: numbers as the add window
// keeps them, the CSV headers that are recognised, folding of vCard lines.

#include "data/formats/CsvColumns.h"
#include "data/formats/Encoding.h"
#include "data/formats/PhoneNumber.h"
#include "data/formats/Utf8.h"
#include "data/formats/VCardLine.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace phonebook::contacts;

// Feeds the contact-format helpers values held in memory and compares what they return, with no
// file or table involved. Qt Test runs a slot ending in _data first to fill a table, then the slot
// of the same name once per row. QFETCH finds a column by the name given to addColumn, so name and
// type must agree on both sides. The class has no fields, so no test depends on another having
// run. Where a helper returns an optional, the table writes a refusal as an empty value or, for
// headers, as "-1".
class ContactPartsTest : public QObject {
    Q_OBJECT

private slots:
    void number_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("kept"); // empty: refused
        QTest::newRow("digits") << "09121234567" << "09121234567";
        QTest::newRow("spaces, dashes") << " 0912 123-45 67 " << "09121234567";
        QTest::newRow("dots, parentheses") << "(021) 4455.6677" << "02144556677";
        // A leading plus becomes 00, so +98 912 123 4567 is kept as 00 followed by 989121234567.
        QTest::newRow("plus") << "+98 912 123 4567" << "00989121234567";
        QTest::newRow("tel: URI") << "tel:+98-912-123-4567" << "00989121234567";
        QTest::newRow("TEL: upper case") << "TEL:0912" << "0912";
        // Persian digits (U+06F0 on) and the Arabic-Indic ones in the next row (U+0660 on) are
        // separate code points that look much alike; both must come out as ASCII digits.
        QTest::newRow("Persian digits") << "۰۹۱۲ ۱۲۳ ۴۵۶۷" << "09121234567";
        QTest::newRow("Arabic-Indic digits") << "٠٩١٢١٢٣٤٥٦٧" << "09121234567";
        // The invisible mark stands before the plus, so it has to be dropped before the plus is
        // judged to be leading. Otherwise this would fail like "plus inside" below.
        QTest::newRow("direction marks") << "\u200E+98 912\u200F" << "0098912";
        QTest::newRow("no-break space, en dash") << "0912\u00A0123\u20134567" << "09121234567";
        // An extension is refused here because the caller gives nowhere to put it. The tel: URI in
        // the next row is accepted in numberWithExtension_data, where there is room.
        QTest::newRow("extension") << "021 6666 5555 ext. 12" << "";
        QTest::newRow("tel: extension") << "tel:+98-21-5555-1234;ext=102" << "";
        QTest::newRow("letters") << "0912-CALL-NOW" << "";
        QTest::newRow("plus inside") << "0912+123" << "";
        QTest::newRow("two plus") << "++98912" << "";
        QTest::newRow("slash") << "021/1234" << "";
        // Separators alone leave no digits, and a number without digits is refused, not kept as
        // empty text.
        QTest::newRow("nothing") << " - " << "";
        QTest::newRow("plus alone") << "+" << "";
    }

    void number()
    {
        QFETCH(QString, written);
        QFETCH(QString, kept);
        // Called without the second argument, which is what makes an extension a reason to refuse.
        const std::optional<QString> number = normalisedNumber(written);
        QCOMPARE(number.value_or(QString()), kept);
    }

    // With room for it, an extension after a number is split off: the number
    // is kept, the extension's digits told apart.
    void numberWithExtension_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("kept"); // empty: refused
        QTest::addColumn<QString>("extension");
        QTest::newRow("ext.") << "021 1234 5678 ext. 12" << "02112345678" << "12";
        QTest::newRow("ext") << "021-1234-5678 ext 7" << "02112345678" << "7";
        QTest::newRow("extension") << "0211234 extension 4455" << "0211234" << "4455";
        // The plus rule still holds when an extension is cut off: 00, then 1 555 010 9999, gives
        // 0015550109999, and 12 goes to the extension.
        QTest::newRow("x") << "+1 (555) 010-9999 x12" << "0015550109999" << "12";
        QTest::newRow("X and spaces") << "021 5555 X 305" << "0215555" << "305";
        QTest::newRow("#") << "021-5555-6666 #7" << "02155556666" << "7";
        QTest::newRow("tel: URI") << "tel:+98-21-5555-1234;ext=102" << "00982155551234" << "102";
        QTest::newRow("Persian digits") << "۰۲۱ ۱۲۳۴ ext. ۱۲" << "0211234" << "12";
        QTest::newRow("no extension") << "0912 123 4567" << "09121234567" << "";
        QTest::newRow("letters are still no number") << "0912-CALL-NOW" << "" << "";
        QTest::newRow("mark without digits") << "021 1234 ext." << "" << "";
        // Digits do follow the mark, yet the extension must stay empty: without a number before
        // the mark nothing is reported, so a caller never gets an extension for a refused number.
        QTest::newRow("mark alone") << "ext. 12" << "" << "";
        QTest::newRow("letters before the mark") << "call ext. 12" << "" << "";
    }

    void numberWithExtension()
    {
        QFETCH(QString, written);
        QFETCH(QString, kept);
        QFETCH(QString, extension);
        QString found;
        // Passing the address turns splitting on. The string starts empty, so the rows without an
        // extension also check that nothing is written to it.
        const std::optional<QString> number = normalisedNumber(written, &found);
        QCOMPARE(number.value_or(QString()), kept);
        QCOMPARE(found, extension);
    }

    // The code page of a few lines of text, as a short address-book export
    // gives: ICU's detector alone takes most of these for Windows-1252.
    void legacyEncoding_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QString>("text");
        // The text is spelled with the Arabic yeh (U+064A), since Windows-1256 has no Persian yeh
        // (U+06CC). With the Persian letter the encoder could not write the text and the
        // comparison would fail.
        QTest::newRow("Persian, Windows-1256") << QByteArray("cp1256") << "علي,رضايي,09121234567\nپريسا,گلچين,0935\n";
        QTest::newRow("Persian letters only 1256 has") << QByteArray("cp1256") << "ژاله چگيني\n";
        QTest::newRow("Arabic, ISO-8859-6") << QByteArray("iso-8859-6") << "محمد,احمدي,0114567890\nعلي,كريمي,0912\n";
        QTest::newRow("French and German, Windows-1252") << QByteArray("cp1252") << "José,García\nFrançoise,Müller\nJürgen,Groß\n";
        QTest::newRow("one accented name, Windows-1252") << QByteArray("cp1252") << "Søren,Ødegård,+47 912\n";
        QTest::newRow("Russian, Windows-1251") << QByteArray("cp1251") << "Иван,Петров,+7 912 345\nМария,Иванова\n";
    }

    void legacyEncoding()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QString, text);
        QStringEncoder encoder(codec.constData());
        // Encoders made by name depend on the converters this Qt has; an unknown name gives an
        // invalid encoder, and the row stops here before the detector is judged on bad bytes.
        QVERIFY(encoder.isValid());
        const QByteArray bytes = encoder.encode(text);
        const std::optional<QByteArray> found = detectLegacyEncoding(bytes);
        QVERIFY(found);
        QStringDecoder decoder(found->constData());
        // The decoded text is compared, not the name of the encoding. Several code pages agree on
        // these bytes, as ISO-8859-1 and Windows-1252 do on é (0xE9), and either answer reads the
        // text correctly.
        QCOMPARE(decoder.decode(bytes), text);
    }

    // Bytes fed in pieces of every size are judged as a whole: a UTF-8
    // sequence cut by a piece's end is no fault, a stray byte is.
    void sniffer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("num,name\r\n0912,Ali\r\n") << true;
        QTest::newRow("Persian UTF-8") << QString("علی رضایی، تهران 😀\n").repeated(5).toUtf8() << true;
        // The literal is split because a hex escape takes in every hex digit after it, and the e
        // of "ezaei" is one. The byte D1 opens a two-byte sequence, but an e cannot continue it,
        // so this is not UTF-8.
        QTest::newRow("one Windows-1256 byte") << QByteArray("Ali,\xd1" "ezaei\n") << false;
        // D8 opens a two-byte sequence whose second byte never comes. The sniffer must take this
        // as unfinished, not wrong, as it cannot tell it from a sequence cut between two pieces.
        QTest::newRow("a sequence cut at the very end") << QByteArray("Ali \xd8") << true;
        // C0 AF would spell the slash, U+002F, in two bytes where one is enough; UTF-8 forbids
        // such forms.
        QTest::newRow("an overlong form") << QByteArray("\xc0\xaf") << false;
    }

    void sniffer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        // Piece size 1 cuts inside every multi-byte sequence, and the largest size feeds the bytes
        // whole. Each size needs a new sniffer, because one carries its state from feed to feed.
        for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
            EncodingSniffer sniffer;
            // The last piece may be shorter: five bytes in pieces of two are fed as 2, 2 and 1.
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                sniffer.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            QVERIFY2(sniffer.validUtf8() == utf8, qPrintable(QString::number(piece)));
        }
    }

    void encodingNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("canonical"); // empty: refused
        QTest::newRow("utf-8") << "utf-8" << QByteArray("UTF-8");
        // Case and aliases are accepted on the way in, but the answer has one exact spelling, as
        // the comparison of byte arrays minds case.
        QTest::newRow("utf8") << "UTF8" << QByteArray("UTF-8");
        QTest::newRow("windows-1256") << "windows-1256" << QByteArray("windows-1256");
        QTest::newRow("cp1256") << "cp1256" << QByteArray("windows-1256");
        QTest::newRow("ISO-8859-6") << "iso-8859-6" << QByteArray("ISO-8859-6");
        QTest::newRow("UTF-16 keeps no ASCII") << "UTF-16" << QByteArray();
        QTest::newRow("unknown") << "klingon" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }

    void encodingNames()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, canonical);
        QCOMPARE(encodingNamed(name).value_or(QByteArray()), canonical);
    }

    void header_data()
    {
        QTest::addColumn<QStringList>("header");
        // Commas part separate columns or addresses, and a plus joins the columns that make up one
        // address: "3+4+5,6" is one address from columns 3, 4 and 5, and another from column 6
        // alone.
        QTest::addColumn<QString>("found"); // "numbers|name|family|addresses", -1 for none
        QTest::newRow("ours") << QStringList{"num", "name", "family", "add"} << "0|1|2|3";
        // Headers are matched with case and outer spaces ignored: " Num " at index 2 is the
        // number, giving 2|3|1|0.
        QTest::newRow("ours, other order and case") << QStringList{"ADD", "Family", " Num ", "NAME"} << "2|3|1|0";
        QTest::newRow("google") << QStringList{"First Name", "Middle Name", "Last Name", "Phone 1 - Value",
                                               "Phone 2 - Value", "Address 1 - Formatted"}
                                << "3,4|0|2|5";
        // Column 0 must lose to the given name in column 1, or the family name would be held
        // twice, once inside the full name. No address column is present, so the last group is
        // empty.
        QTest::newRow("google legacy: Name is the full name")
            << QStringList{"Name", "Given Name", "Family Name", "Phone 1 - Value"} << "3|1|2|";
        QTest::newRow("outlook parts") << QStringList{"First Name", "Last Name", "Mobile Phone", "Home Street",
                                                      "Home City", "Home Country/Region", "Business Address"}
                                       << "2|0|1|3+4+5,6";
        // Home Address would be a whole address by itself, but beside Home City it is only the
        // street, so the two are joined into one.
        QTest::newRow("thunderbird street beside city")
            << QStringList{"First Name", "Last Name", "Mobile Number", "Home Address", "Home City"} << "2|0|1|3+4";
        QTest::newRow("nothing known") << QStringList{"Colour", "Size"} << "-1";
    }

    void header()
    {
        QFETCH(QStringList, header);
        QFETCH(QString, found);
        const std::optional<CsvColumns> columns = CsvColumns::recognise(header);
        if (found == u"-1") {
            // The row ends here because there is no value to look into; the code below
            // dereferences the optional.
            QVERIFY(!columns);
            return;
        }
        QVERIFY(columns);
        // The columns are written out in the notation of the table, so one string comparison
        // covers all four groups and a failure shows them together.
        QStringList numbers, addresses;
        for (int n : columns->numbers)
            numbers.append(QString::number(n));
        for (const QList<int>& source : columns->addresses) {
            QStringList parts;
            for (int p : source)
                parts.append(QString::number(p));
            addresses.append(parts.join(u'+'));
        }
        QCOMPARE(QStringList({numbers.join(u','), QString::number(columns->name), QString::number(columns->family),
                              addresses.join(u',')})
                     .join(u'|'),
                 found);
    }

    // Every physical line of at most 75 octets, each valid UTF-8 by itself
    // (so no fold fell inside a character), and unfolding gives the line back.
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "FN:Ali";
        // "ADR:" is 4 octets, so 71 more reach the limit of 75 exactly; the next row goes one past
        // it and has to be folded.
        QTest::newRow("ascii, exactly 75") << "ADR:" + QString(71, u'x');
        QTest::newRow("ascii, 76") << "ADR:" + QString(72, u'x');
        QTest::newRow("ascii long") << "ADR:" + QString(500, u'y');
        QTest::newRow("persian") << "ADR:;;" + QString("خیابان آزادی، کوچه گلستان ").repeated(12);
        // Three ASCII octets and letters of two octets let lines fill up exactly: 3 + 36 × 2 = 75
        // at first, then the leading space and 37 × 2, again 75.
        QTest::newRow("persian after one ascii") << "N:x" + QString("پژوهشگاه").repeated(20);
        // Characters of four octets. A fold may part the thumb from its skin tone, which are two
        // code points, but may not cut into either.
        QTest::newRow("emoji") << "FN:" + QString("😀 👍🏽 ").repeated(30);
    }

    void folding()
    {
        QFETCH(QString, text);
        const QByteArray line = text.toUtf8();
        QByteArray out;
        vcard::appendFolded(out, line);
        QVERIFY(out.endsWith("\r\n"));
        // The closing CRLF is taken off first, or split would add an empty piece at the end. The
        // texts hold no line breaks, so each newline left is a fold.
        const QList<QByteArray> lines = out.chopped(2).split('\n');
        QByteArray unfolded;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            if (l.endsWith('\r'))
                l.chop(1);
            // Measured before the leading space is removed, since that space counts towards the 75
            // octets, while the line ending does not.
            QVERIFY2(l.size() <= 75, qPrintable(QString::number(l.size())));
            QVERIFY(isValidUtf8(l));
            if (i > 0) {
                QVERIFY(l.startsWith(' '));
                // Exactly one space belongs to the fold. A further one is part of the text, so
                // trimming here would hide a lost or added space.
                l = l.mid(1);
            }
            unfolded += l;
        }
        QCOMPARE(unfolded, line);
    }
};

// The tests need no window, so a QCoreApplication is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ContactPartsTest)
#include "tst_contact_parts.moc"
