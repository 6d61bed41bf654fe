// The card the sync writes over a card a phone wrote: what the entries
// changed is written again, in the card's own version and encodings, and
// every other line stays byte for byte (2.1 cards as Android writes them
// among them).

#include "data/sync/CardText.h"

#include <QTest>

using phonebook::sync::CardEntry;
using phonebook::sync::cardOf;
using phonebook::sync::entriesOfCard;
using phonebook::sync::Entry;
using phonebook::sync::withUid;

namespace {

// Android's 2.1: the name quoted-printable over a soft line break, a photo
// folded in base64, an X- property of its own.
const QByteArray kAndroid =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B1=D8=B6=D8=A7=DB=8C=DB=8C=3B=D8=B9=D9=84=DB=8C=\r\n"
    "=3B=3B=3B\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B9=D9=84=DB=8C =D8=B1=D8=B6=D8=A7=DB=8C=DB=8C\r\n"
    "TEL;CELL;PREF:09121234567\r\n"
    "TEL;HOME:0215555\r\n"
    "EMAIL;HOME:ali@example.org\r\n"
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Ali;1;;;;;;;;;;;;;\r\n"
    "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHR\r\n"
    " 8eHR0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwh\r\n"
    "\r\n"
    "END:VCARD\r\n";

// An iPhone's 3.0: numbers in groups with their labels, REV, PRODID.
const QByteArray kIphone = "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
                           "N:Karimi;Sara;;;\r\n"
                           "FN:Sara Karimi\r\n"
                           "item1.TEL;type=CELL;type=VOICE;type=pref:0911 111 2222\r\n"
                           "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
                           "item2.TEL;type=WORK:0922\r\n"
                           "item2.X-ABLabel:work line\r\n"
                           "item3.ADR;type=HOME:;;Valiasr 12;Tehran;;;Iran\r\n"
                           "item3.X-ABADR:ir\r\n"
                           "NOTE:met at \\, the office\r\n"
                           "REV:2025-01-01T00:00:00Z\r\n"
                           "UID:iphone-1\r\n"
                           "END:VCARD\r\n";

// The number is a tel: URI with hyphens and the UID is a URN, so a row on this card shows whether
// a rewritten number keeps its URI form.
const QByteArray kV4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4\r\nFN:Bahram Rostami\r\nN:Rostami;Bahram;;;\r\n"
                       "TEL;TYPE=cell;VALUE=uri:tel:+98-21-1234\r\nX-SOCIALPROFILE:x\r\nEND:VCARD\r\n";

// An unreadable card gives an empty list, which the size check in unchangedLinesKept_data() turns
// into a failure before any entry is indexed.
QList<Entry> entries(const QByteArray& card) { return entriesOfCard(card).value_or(QList<Entry>()); }

} // namespace

// Runs cardOf() and withUid() on the sample cards above and looks at the bytes they return, then
// reads most results back with entriesOfCard() to see that the entries survived. The table-driven
// test covers one kind of edit per row; the other slots cover line ends, a number missing from the
// previous card, and a card with no predecessor.
class TestCardText : public QObject {
    Q_OBJECT

private slots:
    // Each CardEntry pairs the entry to write with the number it had in the previous card. That
    // old number ties a changed entry to its TEL line; an empty one marks a number that is new to
    // the card.
    void unchangedLinesKept_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QList<CardEntry>>("write");
        QTest::addColumn<QList<QByteArray>>("kept");  // in the card written, byte for byte
        QTest::addColumn<QList<QByteArray>>("gone");  // not in it
        QTest::addColumn<QList<QByteArray>>("added"); // in it
        const QList<Entry> android = entries(kAndroid), iphone = entries(kIphone), v4 = entries(kV4);
        // A card reads as one entry per TEL line, each with the card's name and address. The rows
        // index these lists, so the counts must hold before any row is built.
        QVERIFY(android.size() == 2 && iphone.size() == 2 && v4.size() == 1);
        // Runs up to END:, so it takes in the folded second line and the blank line that closes
        // the base64 data; all of it must survive as one piece.
        const QByteArray photo = kAndroid.mid(kAndroid.indexOf("PHOTO"), kAndroid.indexOf("END:") - kAndroid.indexOf("PHOTO"));
        const QByteArray androidN = "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B1=D8=B6=D8=A7=DB=8C=DB=8C=3B=D8=B9=D9=84=DB=8C=\r\n=3B=3B=3B\r\n";
        // Takes the entry by value, so the entry read from the card stays as it was and can still
        // supply the old number beside the changed copy.
        auto with = [](Entry e, auto change) {
            change(e);
            return e;
        };

        // The new number must land in the line that held the old one, with CELL and PREF kept.
        // "UID:" is listed as gone because the test passes a UID to cardOf() and this 2.1 card,
        // which had none, must not gain one.
        QTest::newRow("2.1: a number changed")
            << kAndroid
            << QList<CardEntry>{{with(android[0], [](Entry& e) { e.num = "09129999999"; }), android[0].num},
                                {android[1], android[1].num}}
            << QList<QByteArray>{androidN, "TEL;HOME:0215555\r\n", "EMAIL;HOME:ali@example.org\r\n", photo,
                                 "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Ali;1;;;;;;;;;;;;;\r\n",
                                 "VERSION:2.1\r\n"}
            << QList<QByteArray>{"09121234567", "UID:"} << QList<QByteArray>{"TEL;CELL;PREF:09129999999\r\n"};
        // The name belongs to the whole card, so both entries carry the new one. The old N value
        // covers two physical lines, and its second, =3B=3B=3B, must go too or it would be left as
        // a stray line. Only the start of the new N and FN is compared, so the row does not depend
        // on where the encoded text is broken.
        QTest::newRow("2.1: the family name changed (quoted-printable, soft breaks)")
            << kAndroid
            << QList<CardEntry>{{with(android[0], [](Entry& e) { e.family = "رضايي‌نژاد"; }), android[0].num},
                                {with(android[1], [](Entry& e) { e.family = "رضايي‌نژاد"; }), android[1].num}}
            << QList<QByteArray>{"TEL;CELL;PREF:09121234567\r\n", "TEL;HOME:0215555\r\n", photo, "VERSION:2.1\r\n"}
            << QList<QByteArray>{androidN, "\r\n=3B=3B=3B\r\n"}
            << QList<QByteArray>{"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"};
        // An entry left out of the list means its number is deleted: only the first is passed, so
        // the TEL;HOME line goes while the name and photo stay untouched.
        QTest::newRow("2.1: a number taken out")
            << kAndroid << QList<CardEntry>{{android[0], android[0].num}}
            << QList<QByteArray>{androidN, "TEL;CELL;PREF:09121234567\r\n", photo} << QList<QByteArray>{"0215555"}
            << QList<QByteArray>{};
        // The third entry has no old number, so it matches no line and gets a plain TEL of its
        // own; it must not borrow the HOME of the entry it was copied from.
        QTest::newRow("2.1: a number added")
            << kAndroid
            << QList<CardEntry>{{android[0], android[0].num}, {android[1], android[1].num},
                                {with(android[1], [](Entry& e) { e.num = "0935"; }), QString()}}
            << QList<QByteArray>{androidN, "TEL;CELL;PREF:09121234567\r\n", "TEL;HOME:0215555\r\n", photo}
            << QList<QByteArray>{} << QList<QByteArray>{"TEL:0935\r\n"};
        // The group prefix item1. must stay on the rewritten line, since it is what links the
        // number to its X-ABLabel. This card has a REV, so the edit also replaces it with the time
        // the test passes in.
        QTest::newRow("3.0: a number in a group changed")
            << kIphone
            << QList<CardEntry>{{with(iphone[0], [](Entry& e) { e.num = "09119999999"; }), iphone[0].num},
                                {iphone[1], iphone[1].num}}
            << QList<QByteArray>{"N:Karimi;Sara;;;\r\n", "item1.X-ABLabel:_$!<Mobile>!$_\r\n", "item2.TEL;type=WORK:0922\r\n",
                                 "item3.ADR;type=HOME:;;Valiasr 12;Tehran;;;Iran\r\n", "NOTE:met at \\, the office\r\n",
                                 "PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n", "UID:iphone-1\r\n"}
            << QList<QByteArray>{"0911 111 2222", "REV:2025-01-01T00:00:00Z"}
            << QList<QByteArray>{"item1.TEL;type=CELL;type=VOICE;type=pref:09119999999\r\n", "REV:20270102T000000Z\r\n"};
        // The label shares the group item2. with the number, so leaving it would label nothing.
        // The number that stays keeps its spaces, as its line is not written again.
        QTest::newRow("3.0: a number taken out goes with its label")
            << kIphone << QList<CardEntry>{{iphone[0], iphone[0].num}}
            << QList<QByteArray>{"item1.TEL;type=CELL;type=VOICE;type=pref:0911 111 2222\r\n",
                                 "item1.X-ABLabel:_$!<Mobile>!$_\r\n"}
            << QList<QByteArray>{"item2.", "work line"} << QList<QByteArray>{};
        // An entry holds the address as one text, so the new one goes whole into the street field,
        // the third of seven, and the old city and country are emptied: ";;Qom;;;;". Both entries
        // change because they share the card's one ADR.
        QTest::newRow("3.0: the address changed keeps its group and type")
            << kIphone
            << QList<CardEntry>{{with(iphone[0], [](Entry& e) { e.add = "Qom"; }), iphone[0].num},
                                {with(iphone[1], [](Entry& e) { e.add = "Qom"; }), iphone[1].num}}
            << QList<QByteArray>{"N:Karimi;Sara;;;\r\n", "item3.X-ABADR:ir\r\n", "item2.TEL;type=WORK:0922\r\n"}
            << QList<QByteArray>{"Valiasr"} << QList<QByteArray>{"item3.ADR;type=HOME:;;Qom;;;;\r\n"};
        // An empty address removes the ADR line rather than leaving it blank, and X-ABADR goes
        // with it because it is in the same group.
        QTest::newRow("3.0: the address emptied")
            << kIphone
            << QList<CardEntry>{{with(iphone[0], [](Entry& e) { e.add.clear(); }), iphone[0].num},
                                {with(iphone[1], [](Entry& e) { e.add.clear(); }), iphone[1].num}}
            << QList<QByteArray>{"N:Karimi;Sara;;;\r\n"} << QList<QByteArray>{"item3.", "Valiasr"} << QList<QByteArray>{};
        // The new number is written as the entry has it, after the tel: prefix that VALUE=uri
        // calls for. The card's own UID stays, although another is passed to cardOf().
        QTest::newRow("4.0: a number changed stays a tel: URI")
            << kV4 << QList<CardEntry>{{with(v4[0], [](Entry& e) { e.num = "00982155555"; }), v4[0].num}}
            << QList<QByteArray>{"X-SOCIALPROFILE:x\r\n", "VERSION:4.0\r\n", "UID:urn:uuid:4\r\n"}
            << QList<QByteArray>{"1234"} << QList<QByteArray>{"TEL;TYPE=cell;VALUE=uri:tel:00982155555\r\n"};
    }
    void unchangedLinesKept()
    {
        QFETCH(QByteArray, previous);
        QFETCH(QList<CardEntry>, write);
        QFETCH(QList<QByteArray>, kept);
        QFETCH(QList<QByteArray>, gone);
        QFETCH(QList<QByteArray>, added);
        // The fixed time makes the REV line predictable, so a row can compare it byte for byte. No
        // card last in step is given here; numberKeepsTypeFromCardInStep() covers that argument.
        const QByteArray card = cardOf(write, previous, QStringLiteral("new-uid"), {}, "20270102T000000Z");
        // Exactly one match is asked for, so a line written twice fails just as a lost one does.
        for (const QByteArray& line : kept)
            QVERIFY2(card.count(line) == 1, qPrintable(QStringLiteral("%1 not kept once in:\n%2")
                                                            .arg(QString::fromUtf8(line), QString::fromUtf8(card))));
        for (const QByteArray& text : gone)
            QVERIFY2(!card.contains(text), qPrintable(QStringLiteral("%1 still in:\n%2")
                                                          .arg(QString::fromUtf8(text), QString::fromUtf8(card))));
        for (const QByteArray& line : added)
            QVERIFY2(card.contains(line), qPrintable(QStringLiteral("%1 not in:\n%2")
                                                         .arg(QString::fromUtf8(line), QString::fromUtf8(card))));
        // It reads back as what was written.
        QList<Entry> want;
        for (const CardEntry& e : write)
            want << e.entry;
        QCOMPARE(entriesOfCard(card).value_or(QList<Entry>{{"UNREADABLE", {}, {}, {}}}), want);
    }

    // A card read out of a REPORT whose XML carried its CRs raw: the XML
    // parser hands over its lines ended by LF alone (Xandikos's answers). The
    // card written back ends every line, kept or changed, folds too, with CRLF
    // as vCard wants, never a mix; and it keeps what the lines say.
    void lineEndsWrittenAsCrlf()
    {
        QByteArray lf = kIphone;
        lf.replace("\r\n", "\n");
        // The line break and the first space are the fold; the second space belongs to the text.
        // Unfolded, the note reads as before, which lets the test follow a folded line through the
        // writers.
        lf.replace("NOTE:met at \\, the office\n", "NOTE:met at \\, the\n  office\n");
        const QList<Entry> iphone = entries(lf);
        QCOMPARE(iphone, entries(kIphone));
        // One entry is unchanged and the other gets a new number, so the card written mixes copied
        // lines with a rewritten one, and both kinds must end alike.
        const QList<CardEntry> write{{iphone[0], iphone[0].num}, {[&] {
                                                                     Entry e = iphone[1];
                                                                     e.num = "0933";
                                                                     return e;
                                                                 }(),
                                                                 iphone[1].num}};
        for (const QByteArray& card : {cardOf(write, lf, QStringLiteral("u")), withUid(lf, QStringLiteral("u"))}) {
            // Equal counts mean that no LF stands without its CR. The check for an empty card
            // comes first because there both counts would be 0 and pass.
            QVERIFY2(!card.isEmpty() && card.count('\n') == card.count("\r\n"), card.constData());
            QVERIFY2(card.contains("\r\nNOTE:met at \\, the\r\n  office\r\n")
                         && card.contains("\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n") && card.endsWith("END:VCARD\r\n"),
                     card.constData());
        }
    }

    // A number restored after a conflict, over the server's card that no
    // longer holds it, keeps the TYPE it had when last in step.
    void numberKeepsTypeFromCardInStep()
    {
        const QList<Entry> iphone = entries(kIphone);
        QByteArray theirs = kIphone;
        // The label goes with the number, so the server's card has no trace of item1 and the type
        // can only come from the card in step, passed as the last argument below.
        theirs.replace("item1.TEL;type=CELL;type=VOICE;type=pref:0911 111 2222\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n", "");
        const QByteArray card = cardOf({{iphone[0], iphone[0].num}, {iphone[1], iphone[1].num}}, theirs,
                                       QStringLiteral("u"), kIphone);
        // The leading CRLF shows that the line starts at TEL: the types come back but the group
        // item1. does not. The number is the entry's, without the spaces the phone had written.
        QVERIFY2(card.contains("\r\nTEL;type=CELL;type=VOICE;type=pref:09111112222\r\n"), card.constData());
        QCOMPARE(entriesOfCard(card)->size(), 2);
    }

    // A new card: the writer's 3.0, no empty ADR.
    void newCard()
    {
        // With no previous card, neither entry has an old number. Both share a name, so they
        // become one card with two TEL lines.
        const QByteArray card =
            cardOf({{Entry{"0911", "Ali", "Alavi", ""}, {}}, {Entry{"0922", "Ali", "Alavi", ""}, {}}}, {}, "u1");
        QVERIFY2(card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n") && card.contains("UID:u1\r\n")
                     && card.contains("TEL:0911\r\n") && card.contains("TEL:0922\r\n") && !card.contains("ADR"),
                 card.constData());
        // The UID must be replaced, not added beside the old one, as a card may hold only one.
        QCOMPARE(withUid(card, "u2").count("UID:"), 1);
        QVERIFY(withUid(card, "u2").contains("UID:u2\r\n"));
    }
};

// Runs on a QCoreApplication, which is enough for tests that only handle bytes and text, so no
// display is needed.
QTEST_GUILESS_MAIN(TestCardText)
#include "tst_card_text.moc"
