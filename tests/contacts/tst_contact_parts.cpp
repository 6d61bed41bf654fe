// The small rules of contact files, case by case: numbers as the add window
// keeps them, the CSV headers that are recognised, folding of vCard lines.

#include "data/formats/CsvColumns.h"
#include "data/formats/PhoneNumber.h"
#include "data/formats/Utf8.h"
#include "data/formats/VCardLine.h"

#include <QTest>

using namespace phonebook::contacts;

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
        QTest::newRow("plus") << "+98 912 123 4567" << "00989121234567";
        QTest::newRow("tel: URI") << "tel:+98-912-123-4567" << "00989121234567";
        QTest::newRow("TEL: upper case") << "TEL:0912" << "0912";
        QTest::newRow("Persian digits") << "۰۹۱۲ ۱۲۳ ۴۵۶۷" << "09121234567";
        QTest::newRow("Arabic-Indic digits") << "٠٩١٢١٢٣٤٥٦٧" << "09121234567";
        QTest::newRow("direction marks") << "\u200E+98 912\u200F" << "0098912";
        QTest::newRow("no-break space, en dash") << "0912\u00A0123\u20134567" << "09121234567";
        QTest::newRow("extension") << "021 6666 5555 ext. 12" << "";
        QTest::newRow("tel: extension") << "tel:+98-21-5555-1234;ext=102" << "";
        QTest::newRow("letters") << "0912-CALL-NOW" << "";
        QTest::newRow("plus inside") << "0912+123" << "";
        QTest::newRow("two plus") << "++98912" << "";
        QTest::newRow("slash") << "021/1234" << "";
        QTest::newRow("nothing") << " - " << "";
        QTest::newRow("plus alone") << "+" << "";
    }

    void number()
    {
        QFETCH(QString, written);
        QFETCH(QString, kept);
        const std::optional<QString> number = normalisedNumber(written);
        QCOMPARE(number.value_or(QString()), kept);
    }

    void header_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("found"); // "numbers|name|family|addresses", -1 for none
        QTest::newRow("ours") << QStringList{"num", "name", "family", "add"} << "0|1|2|3";
        QTest::newRow("ours, other order and case") << QStringList{"ADD", "Family", " Num ", "NAME"} << "2|3|1|0";
        QTest::newRow("google") << QStringList{"First Name", "Middle Name", "Last Name", "Phone 1 - Value",
                                               "Phone 2 - Value", "Address 1 - Formatted"}
                                << "3,4|0|2|5";
        QTest::newRow("google legacy: Name is the full name")
            << QStringList{"Name", "Given Name", "Family Name", "Phone 1 - Value"} << "3|1|2|";
        QTest::newRow("outlook parts") << QStringList{"First Name", "Last Name", "Mobile Phone", "Home Street",
                                                      "Home City", "Home Country/Region", "Business Address"}
                                       << "2|0|1|3+4+5,6";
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
            QVERIFY(!columns);
            return;
        }
        QVERIFY(columns);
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
        QTest::newRow("ascii, exactly 75") << "ADR:" + QString(71, u'x');
        QTest::newRow("ascii, 76") << "ADR:" + QString(72, u'x');
        QTest::newRow("ascii long") << "ADR:" + QString(500, u'y');
        QTest::newRow("persian") << "ADR:;;" + QString("خیابان آزادی، کوچه گلستان ").repeated(12);
        QTest::newRow("persian after one ascii") << "N:x" + QString("پژوهشگاه").repeated(20);
        QTest::newRow("emoji") << "FN:" + QString("😀 👍🏽 ").repeated(30);
    }

    void folding()
    {
        QFETCH(QString, text);
        const QByteArray line = text.toUtf8();
        QByteArray out;
        vcard::appendFolded(out, line);
        QVERIFY(out.endsWith("\r\n"));
        const QList<QByteArray> lines = out.chopped(2).split('\n');
        QByteArray unfolded;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            if (l.endsWith('\r'))
                l.chop(1);
            QVERIFY2(l.size() <= 75, qPrintable(QString::number(l.size())));
            QVERIFY(isValidUtf8(l));
            if (i > 0) {
                QVERIFY(l.startsWith(' '));
                l = l.mid(1);
            }
            unfolded += l;
        }
        QCOMPARE(unfolded, line);
    }
};

QTEST_GUILESS_MAIN(ContactPartsTest)
#include "tst_contact_parts.moc"
