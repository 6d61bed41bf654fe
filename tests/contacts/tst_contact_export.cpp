// vCard export read back as another program reads it (python3-vobject): one
// card per person with all their numbers, each number's type where the
// sync's ties know it, international numbers written +, no property empty.

#include "ContactTesting.h"

// addColumn and QFETCH pass the entries through QMetaType, which has to know the type. The macro
// must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::vector<testing_support::Entry>)

#include "data/operations/Export.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

using namespace contact_testing;
using namespace phonebook::contacts;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// Each card as "FN | N | TEL value [types], ... | ADR" (an absent property
// as -), and each property vobject finds empty as "empty: NAME".
const char* kReader = R"(
import json, sys, vobject
out = []
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    def one(name):
        return card.contents[name][0] if name in card.contents else None
    for name, lines in card.contents.items():
        for line in lines:
            if name not in ('n', 'adr') and str(line.value).strip() == '':
                out.append('empty: ' + name)
    tels = []
    for tel in card.contents.get('tel', []):
        types = ','.join(t.lower() for t in tel.params.get('TYPE', []))
        tels.append(tel.value + (' [' + types + ']' if types else ''))
    n = one('n')
    adr = one('adr')
    out.append(' | '.join([
        one('fn').value if one('fn') else '-',
        (n.value.family + ';' + n.value.given) if n else '-',
        ', '.join(tels),
        adr.value.street if adr else '-']))
print(json.dumps(out))
)";

QString python()
{
    // Debian's own, where python3-vobject is installed, before any other on PATH.
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Ties as a sync's bookkeeping gives them: row id -> card and types.
class FakeTies : public CardTies {
public:
    // Keyed by the entry's row id and filled directly by the test.
    QHash<qint64, Tie> ties;
    std::optional<Tie> tieOf(qint64 entry) const override
    {
        // An entry that is not in the hash has no tie at all, which differs from a tie whose type
        // list is empty. Indexing the hash would return a default tie and blur the two.
        const auto found = ties.constFind(entry);
        return found == ties.constEnd() ? std::nullopt : std::optional<Tie>(*found);
    }
};

} // namespace

// readBack checks the export with an independent parser, importedBack with this program's own
// import. The first catches a mistake that the export and the import might share.
class ContactExportTest : public QObject {
    Q_OBJECT

private slots:
    void readBack_data()
    {
        QTest::addColumn<std::vector<Entry>>("entries");
        QTest::addColumn<QStringList>("ties"); // per entry in table order: "card:type,type", or "" for none
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("cards");
        // Three numbers of one person. The 00 of the third is the international prefix and is
        // written as +, so 00989351112233 becomes +989351112233, while the national numbers stay
        // as they are.
        const std::vector<Entry> ali{{"09121234567", "Ali", "Rezaei", "Tehran"},
                                     {"02188776655", "Ali", "Rezaei", "Tehran"},
                                     {"00989351112233", "Ali", "Rezaei", "Tehran"}};
        QTest::newRow("three numbers, one person") << ali << QStringList{} << int(VCardVersion::V3_0)
                                                   << QStringList{"Ali Rezaei | Rezaei;Ali | 09121234567, 02188776655, "
                                                                  "+989351112233 | Tehran"};
        // In version 4.0 each number is written as a tel: URI.
        QTest::newRow("4.0") << ali << QStringList{} << int(VCardVersion::V4_0)
                             << QStringList{"Ali Rezaei | Rezaei;Ali | tel:09121234567, tel:02188776655, "
                                            "tel:+989351112233 | Tehran"};
        // The third tie, "c1:", names the card but no type, so its number appears without
        // brackets.
        QTest::newRow("types from the ties")
            << ali << QStringList{"c1:cell", "c1:work,voice", "c1:"} << int(VCardVersion::V3_0)
            << QStringList{"Ali Rezaei | Rezaei;Ali | 09121234567 [cell], 02188776655 [work,voice], +989351112233 | Tehran"};
        // The third entry has no tie here, yet it joins the card of the two tied entries, as its
        // name and address are the same.
        QTest::newRow("types in 4.0")
            << ali << QStringList{"c1:cell", "c1:work,voice", ""} << int(VCardVersion::V4_0)
            << QStringList{"Ali Rezaei | Rezaei;Ali | tel:09121234567 [cell], tel:02188776655 [work,voice], "
                           "tel:+989351112233 | Tehran"};
        // The card id goes before equal names: entries 1 and 3 share c1 and form one card, while
        // entry 2 keeps its own. Numbers are therefore grouped by card and not left in table
        // order.
        QTest::newRow("two cards of the same name stay two")
            << ali << QStringList{"c1:cell", "c2:home", "c1:"} << int(VCardVersion::V3_0)
            << QStringList{"Ali Rezaei | Rezaei;Ali | 09121234567 [cell], +989351112233 | Tehran",
                           "Ali Rezaei | Rezaei;Ali | 02188776655 [home] | Tehran"};
        // 0914 joins the card of 0912 although another person stands between them. 0915 has the
        // same name but another address, which makes it a separate card.
        QTest::newRow("people apart, in the order of their first entry")
            << std::vector<Entry>{{"0912", "Ali", "Rezaei", ""},
                                  {"0913", "Reza", "Ahmadi", ""},
                                  {"0914", "Ali", "Rezaei", ""},
                                  {"0915", "Ali", "Rezaei", "Tabriz"}}
            << QStringList{} << int(VCardVersion::V3_0)
            << QStringList{"Ali Rezaei | Rezaei;Ali | 0912, 0914 | -", "Reza Ahmadi | Ahmadi;Reza | 0913 | -",
                           "Ali Rezaei | Rezaei;Ali | 0915 | Tabriz"};
        // Two entries with neither name nor address are equal in all but the number, and must not
        // be merged into one person. The number serves as FN.
        QTest::newRow("no name, no address: a card each, named by the number")
            << std::vector<Entry>{{"0912", "", "", ""}, {"0913", "", "", ""}} << QStringList{} << int(VCardVersion::V3_0)
            << QStringList{"0912 | - | 0912 | -", "0913 | - | 0913 | -"};
        QTest::newRow("family only, Persian")
            << std::vector<Entry>{{"00982144556677", "", "نانوایی سحر", ""}} << QStringList{} << int(VCardVersion::V3_0)
            << QStringList{"نانوایی سحر | نانوایی سحر; | +982144556677 | -"};
    }

    void readBack()
    {
        QFETCH(std::vector<Entry>, entries);
        QFETCH(QStringList, ties);
        QFETCH(int, version);
        QFETCH(QStringList, cards);
        TempTable table(entries);
        FakeTies fake;
        // Ties are listed by position from 0 while row ids start at 1, so ties[0] belongs to row
        // 1. An empty string leaves that row without a tie.
        for (qsizetype i = 0; i < ties.size(); ++i) {
            if (ties[i].isEmpty())
                continue;
            // "c1:work,voice" gives card c1 with the types work and voice. "c1:" gives c1 with no
            // types; SkipEmptyParts keeps it from having one empty type. Each string that is not
            // empty needs its colon, or parts[1] does not exist.
            const QStringList parts = ties[i].split(u':');
            fake.ties.insert(i + 1, {parts[0], parts[1].split(u',', Qt::SkipEmptyParts)});
        }
        ExportOptions options;
        options.vcardVersion = VCardVersion(version);
        // A row without ties passes a null pointer, so the export is also tested with no sync
        // bookkeeping at all.
        options.ties = ties.isEmpty() ? nullptr : &fake;
        QTemporaryFile file;
        QVERIFY(file.open());
        // The result counts entries, not cards: the three numbers of one person make one card but
        // return 3.
        QCOMPARE(exportEntries(table.path(), file, Format::VCard, options), qint64(entries.size()));
        // The reader is another process and opens the file by name, so what QFile still holds in
        // its buffer has to be written out first.
        file.flush();

        QProcess reader;
        reader.start(python(), {"-c", kReader, file.fileName()});
        QVERIFY(reader.waitForFinished(30000));
        // A script that fails, for example because vobject is not installed or cannot parse the
        // cards, shows its own error output as the message.
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        QStringList got;
        for (const QJsonValue& v : QJsonDocument::fromJson(reader.readAllStandardOutput()).array())
            got.append(v.toString());
        // An empty property adds an "empty: NAME" item to the list, so this one comparison also
        // fails on those.
        QCOMPARE(got, cards);
    }

    // What this program exports it reads back as the same entries.
    void importedBack()
    {
        // The first two entries leave as one card and must return as two rows, the + turned back
        // into 00. The last two have no name, and the number their cards carry as FN must not come
        // back as one.
        const std::vector<Entry> entries{{"09121234567", "Ali", "Rezaei", "Tehran"},
                                         {"00989351112233", "Ali", "Rezaei", "Tehran"},
                                         {"0912", "", "", ""},
                                         {"0913", "", "", "Tabriz"}};
        for (const VCardVersion version : {VCardVersion::V3_0, VCardVersion::V4_0}) {
            TempTable source(entries);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ExportOptions options;
            options.vcardVersion = version;
            exportEntries(source.path(), out, Format::VCard, options);
            // Seven empty components are what an address property without an address would look
            // like; it has to be left out instead.
            QVERIFY2(!out.data().contains("ADR:;;;;;;"), out.data().constData());
            // A fresh, empty table, so no entry can be skipped as already present.
            TempTable target;
            const Outcome outcome = importBytes(target.path(), out.data(), Format::VCard);
            QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
            // Compares the order as well as the fields; the import must keep the order of the
            // cards and of the numbers within a card.
            QVERIFY2(target.entries() == entries, qPrintable(testing_support::describe(target.entries())));
        }
    }
};

// A core application is enough, since writing and reading vCards draws nothing.
QTEST_GUILESS_MAIN(ContactExportTest)
#include "tst_contact_export.moc"
