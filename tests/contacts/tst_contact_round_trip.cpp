// What the tool exports it imports back to the same four fields, whatever
// text they hold: a table of hostile texts written out as CSV, vCard 3.0 and
// vCard 4.0, read into an empty table, compared entry by entry; and the
// texts as the readers take them from cards and rows written by hand.

#include "ContactTesting.h"

#include "data/operations/Export.h"

#include <QTest>

using namespace contact_testing;
using namespace phonebook::contacts;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// Sends entries through export and import in memory and checks both the fields that come back and
// the bytes in between. hostileEntries supplies the texts and exported turns a table into bytes,
// which the tests either hand to importBytes or inspect directly. Each test builds its own
// temporary tables, so the order of the tests does not matter. The filter tests call exportEntries
// themselves, as they need its count or its exception.
std::vector<Entry> hostileEntries()
{
    // Each text can be mistaken for syntax by some reader. A written-out \n must not turn into a
    // line break, END:VCARD must not close the card, and =3D or a final = must not be decoded as
    // quoted-printable. The Arabic kaf and yeh must come back as they are, not as their Persian
    // forms.
    const QStringList texts{
        "plain",
        "comma, semicolon; colon: backslash \\ and \\n written out",
        "\"quoted\" and a lone \" quote",
        "line one\nline two\n\nline four",
        "trailing newline\n",
        "  spaces around  ",
        "tab\there",
        "=3D looks like quoted-printable =",
        "END:VCARD",
        "BEGIN:VCARD\nEND:VCARD",
        "item1.TEL:0912",
        "علی رضایی، تهران؛ خیابان «آزادی»",
        "طباطبایی\u200cنژاد با نیم‌فاصله",
        "كيك عربي ي ك",
        QString("خیابان شریعتی، کوچه گلستان، ").repeated(10),
        "emoji 😀 👍🏽 and Chinese 中文",
        "\\;\\,\\\\",
        ";;;;",
        ",,,",
        "'single' quotes",
        // U+FEFF opening a value is the person's text, not an encoding mark:
        // UTF-8 decoders drop one there unless told not to.
        QStringLiteral("\uFEFFone leading zero-width no-break space"),
        QStringLiteral("\uFEFF\uFEFFtwo leading"),
        QStringLiteral("\uFEFF"),
        "",
    };
    std::vector<Entry> entries;
    int n = 0;
    for (const QString& t : texts) {
        ++n;
        // The counter is padded to seven digits, so the first number is 09120000001. It holds
        // digits only, which import leaves unchanged, and differs for each entry. Here the text is
        // the whole name, ends the family and begins the address, so it is tried at both edges of
        // a field.
        entries.push_back({QStringLiteral("0912%1").arg(n, 7, 10, QChar(u'0')), t, QStringLiteral("family ") + t,
                           t + QStringLiteral(" address")});
        // The same text again, now filling family and address by itself. The name is a plain "n",
        // so for the empty text this entry has a name and nothing else but its number.
        entries.push_back({QStringLiteral("0935%1").arg(n, 7, 10, QChar(u'0')), QStringLiteral("n"), t, t});
    }
    return entries;
}

// Runs the real export into a buffer and returns the bytes. An export error is not caught here, so
// it leaves as an exception and fails the calling test.
QByteArray exported(const QString& tablePath, Format format, VCardVersion version)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportOptions options;
    options.vcardVersion = version;
    exportEntries(tablePath, out, format, options);
    return out.data();
}

} // namespace

class ContactRoundTripTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        // The enums travel as int, which Qt Test can store and print without a meta-type being set
        // up, and are cast back where they are used.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("version");
        QTest::newRow("CSV") << int(Format::Csv) << int(VCardVersion::V4_0);
        QTest::newRow("vCard 3.0") << int(Format::VCard) << int(VCardVersion::V3_0);
        QTest::newRow("vCard 4.0") << int(Format::VCard) << int(VCardVersion::V4_0);
    }

    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(int, version);
        const std::vector<Entry> entries = hostileEntries();
        // Declared outside the block so that it outlives the source table. That table object is
        // gone before the target is made, so the import has only these bytes to work from.
        QByteArray bytes;
        {
            TempTable source(entries);
            bytes = exported(source.path(), Format(format), VCardVersion(version));
        }
        TempTable target;
        const Outcome outcome = importBytes(target.path(), bytes, Format(format));
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        const std::vector<Entry> back = target.entries();
        // Must come before the loop: a failed QCOMPARE leaves the test, so back[i] is never read
        // past its end. Matching by index also requires that export and import keep the order of
        // the entries.
        QCOMPARE(back.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Fields are compared one by one, so a failure names the field and shows both values.
            QCOMPARE(back[i].num, entries[i].num);
            QCOMPARE(back[i].name, entries[i].name);
            QCOMPARE(back[i].family, entries[i].family);
            QCOMPARE(back[i].add, entries[i].add);
        }
    }

    // A file's first U+FEFF is its encoding mark and goes; one opening a
    // value, or a second one, is text and stays.
    void leadingBomIsKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        // Kept apart from the text after it: in one literal, the hex escape would also take in the
        // f and a of "fam".
        const QByteArray bom = "\xEF\xBB\xBF";
        // N puts the family before the given name, so the doubled mark opens the whole property
        // value and the single one opens a later component. In ADR the street is the third
        // component, hence the two semicolons before it.
        const QByteArray card21 = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:" + bom + bom + "fam;" + bom
            + "name;;;\r\nTEL:0912\r\nADR;CHARSET=UTF-8:;;" + bom + bom + "add;;;;\r\nEND:VCARD\r\n";
        QByteArray card30 = card21;
        // "2.1" occurs only in the VERSION line, so the rest of the card stays the same for each
        // version.
        card30.replace("2.1", "3.0");
        QByteArray card40 = card21;
        card40.replace("2.1", "4.0");
        const QByteArray csv = "num,name,family,add\r\n0912," + bom + "name," + bom + bom + "fam," + bom + bom + "add\r\n";
        // Without a file mark, the first U+FEFF in the input belongs to a value. A reader that
        // simply dropped the first one it met would fail here.
        QTest::newRow("vCard 2.1") << card21 << int(Format::VCard);
        // With a file mark, exactly one U+FEFF must go. If it stayed, the first line would no
        // longer read BEGIN:VCARD, nor the first CSV header num.
        QTest::newRow("vCard 2.1, file mark") << bom + card21 << int(Format::VCard);
        QTest::newRow("vCard 3.0, file mark") << bom + card30 << int(Format::VCard);
        QTest::newRow("vCard 4.0") << card40 << int(Format::VCard);
        QTest::newRow("CSV") << csv << int(Format::Csv);
        QTest::newRow("CSV, file mark") << bom + csv << int(Format::Csv);
    }

    void leadingBomIsKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        TempTable target;
        const Outcome outcome = importBytes(target.path(), bytes, Format(format));
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        const std::vector<Entry> back = target.entries();
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0].num, QStringLiteral("0912"));
        // One mark for the name and two for the other fields show whether a decoder drops one mark
        // per value: the name would then lose its only one and the others would keep one.
        QCOMPARE(back[0].name, QStringLiteral("\uFEFFname"));
        QCOMPARE(back[0].family, QStringLiteral("\uFEFF\uFEFFfam"));
        QCOMPARE(back[0].add, QStringLiteral("\uFEFF\uFEFFadd"));
    }

    // The shapes other programs rely on: CSV with a BOM, our header and CRLF;
    // vCard lines of at most 75 octets ending in CRLF, the number as a tel: URI in 4.0.
    void exportedShape()
    {
        // The address repeats to about 200 octets of UTF-8, well over one vCard line, so the
        // length check below has a folded line to look at.
        TempTable source({{"09121234567", "علی", "رضایی", QString("خیابان آزادی، ").repeated(8)}});
        const QByteArray csv = exported(source.path(), Format::Csv, VCardVersion::V4_0);
        QVERIFY(csv.startsWith("\xEF\xBB\xBFnum,name,family,add\r\n09121234567,"));
        QVERIFY(csv.endsWith("\r\n"));
        // Equal counts mean that no newline stands without its CR. The search for a doubled CR
        // catches an ending that was translated twice, which the counts alone would miss.
        QVERIFY(!csv.contains("\r\r") && csv.count('\n') == csv.count("\r\n"));

        for (const auto& [version, tel] : {std::pair{VCardVersion::V4_0, QByteArray("TEL;VALUE=uri:tel:09121234567\r\n")},
                                          std::pair{VCardVersion::V3_0, QByteArray("TEL:09121234567\r\n")}}) {
            const QByteArray card = exported(source.path(), Format::VCard, version);
            QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:"));
            // The expected text includes the CRLF, so it also shows that nothing follows the
            // number on its line.
            QVERIFY(card.contains(tel));
            QVERIFY(card.contains("N:رضایی;علی;;;\r\n"));
            QVERIFY(card.contains("FN:علی رضایی\r\n"));
            QVERIFY(card.count('\n') == card.count("\r\n"));
            for (const QByteArray& line : card.split('\n'))
                QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        }
    }

    void exportFollowsTheFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("exact") << "family='رضایی'" << QStringList{"1", "3"};
        // The filter is typed with the Arabic yeh and the table holds the Persian one, so the
        // match has to treat them as the same letter. The star at the end stands for any rest.
        QTest::newRow("prefix, Arabic letters typed") << "family='رضاي*'" << QStringList{"1", "3"};
        // Two quotes inside the quoted text stand for one, so this looks for O'Brien.
        QTest::newRow("quote in the text") << "name='O''Brien'" << QStringList{"2"};
        QTest::newRow("no match") << "add='nowhere'" << QStringList{};
    }

    void exportFollowsTheFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, numbers);
        TempTable source({{"1", "علی", "رضایی", "تهران"}, {"2", "O'Brien", "Pat", "Cork"}, {"3", "سارا", "رضایی", "قم"}});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportOptions options;
        options.filter = filter;
        const qint64 count = exportEntries(source.path(), out, Format::Csv, options);
        QCOMPARE(count, qint64(numbers.size()));
        const QList<QByteArray> rows = out.data().split('\n');
        QStringList got;
        // The first row is the header. The newline at the end of the file leaves an empty last
        // piece, which is skipped. The number comes first and needs no quoting, so the text up to
        // the first comma is all of it.
        for (const QByteArray& row : rows.mid(1))
            if (!row.isEmpty())
                got.append(QString::fromUtf8(row.left(row.indexOf(','))));
        QCOMPARE(got, numbers);
    }

    void badFilterIsRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("error");
        // The first half alone would be a valid filter; the expression has to be refused as a
        // whole, not cut short at the part that is understood.
        QTest::newRow("SQL") << "family='x' OR 1=1" << "Invalid filter expression";
        QTest::newRow("no quotes") << "family=x" << "Invalid filter expression";
        QTest::newRow("unknown field") << "colour='red'" << "Field 'colour' not found";
    }

    void badFilterIsRefused()
    {
        QFETCH(QString, filter);
        QFETCH(QString, error);
        TempTable source({{"1", "a", "b", "c"}});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportOptions options;
        options.filter = filter;
        try {
            exportEntries(source.path(), out, Format::Csv, options);
            // Reached only if no exception came, so an accepted filter counts as a failure even
            // when it matches nothing.
            QFAIL("the filter was taken");
        } catch (const platform::Error& e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
        // Not even the byte order mark or the header may be out by now, so the filter has to be
        // checked before the first write.
        QVERIFY(out.data().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ContactRoundTripTest)
#include "tst_contact_round_trip.moc"
