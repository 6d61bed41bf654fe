// How the table lists its rows: the blocked row-id list and the sort it rests
// on, and a table larger than what opening lists at first, so that every path
// from "first rows only" to "all rows" is taken.

#include "data/PhoneBook.h"
#include "platform/db/RecordCache.h"
#include "platform/db/RowIds.h"
#include "platform/db/Table.h"
#include "tests/support/TempTable.h"

#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

using platform::db::RowIdBits;
using platform::db::RowIdList;
using platform::db::Table;
using testing_support::Entry;
using testing_support::TempTable;

namespace {

// More rows than opening lists at first (64), fewer than make a test slow.
constexpr int kRows = 300;

std::vector<Entry> numbered(int count, const QString& family = QStringLiteral("Karimi"))
{
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({QString::number(1000 + i), QStringLiteral("n%1").arg(i, 3, 10, QChar(u'0')), family,
                           QStringLiteral("Tehran")});
    return entries;
}

// One row of values as SQLite hands them out: text of any bytes, NULL
// (no value), or an empty blob.
class ValueRow {
public:
    explicit ValueRow(const std::vector<std::optional<QByteArray>>& values, bool emptyBlobLast = false)
    {
        sqlite3_open(":memory:", &db_);
        std::string sql = "SELECT 0";
        for (std::size_t i = 0; i < values.size() + (emptyBlobLast ? 1 : 0); ++i)
            sql += ", ?" + std::to_string(i + 1);
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i])
                sqlite3_bind_text(statement_, int(i) + 1, values[i]->constData(), int(values[i]->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement_, int(i) + 1);
        }
        if (emptyBlobLast)
            sqlite3_bind_zeroblob(statement_, int(values.size()) + 1, 0);
        step_ = sqlite3_step(statement_);
    }
    ~ValueRow()
    {
        sqlite3_finalize(statement_);
        sqlite3_close(db_);
    }
    sqlite3_stmt* statement() const { return step_ == SQLITE_ROW ? statement_ : nullptr; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    int step_ = 0;
};

QString nameAt(const Table& table, int row)
{
    return table.value(row, table.fieldIndex(phonebook::kName));
}

void openTable(Table& table)
{
    phonebook::configureTable(table);
    table.open();
}

// `count` row ids from `first` on, `stride` apart.
std::vector<std::int64_t> evenlySpaced(int count, std::int64_t first, std::int64_t stride)
{
    std::vector<std::int64_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(first + stride * i);
    return ids;
}

// `steps` random edits made to `list` and to `model` alike: an erase at a
// random row, or an insert of the id `newId()` gives (passed over when it is
// listed already), which must land in the row a sorted vector's would.
template <typename NewId>
void editAlike(RowIdList& list, std::vector<std::int64_t>& model, std::mt19937& rng, int steps, NewId newId)
{
    for (int step = 0; step < steps; ++step) {
        if (rng() % 2 && !model.empty()) {
            const std::size_t row = rng() % model.size();
            model.erase(model.begin() + std::ptrdiff_t(row));
            list.erase(row);
        } else {
            const std::int64_t id = newId();
            if (std::binary_search(model.begin(), model.end(), id))
                continue;
            const auto at = std::lower_bound(model.begin(), model.end(), id);
            const std::size_t expectedRow = std::size_t(at - model.begin());
            model.insert(at, id);
            QCOMPARE(list.insert(id), expectedRow);
        }
    }
}

} // namespace

class RowListingTest : public QObject {
    Q_OBJECT

private slots:
    void sortRowIds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("largest");
        QTest::addColumn<bool>("negatives");
        QTest::newRow("few") << 100 << qint64(1000) << false;
        QTest::newRow("many, three bytes") << 100000 << qint64(5000000) << false;
        QTest::newRow("many, five bytes") << 50000 << (qint64(1) << 39) << false;
        QTest::newRow("many, negative") << 5000 << qint64(5000000) << true;
    }
    void sortRowIds()
    {
        QFETCH(int, count);
        QFETCH(qint64, largest);
        QFETCH(bool, negatives);
        std::mt19937_64 rng(count);
        std::uniform_int_distribution<std::int64_t> pick(negatives ? -largest : 1, largest);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(pick(rng));
        auto expected = ids;
        std::sort(expected.begin(), expected.end());
        platform::db::sortRowIds(ids);
        QVERIFY(ids == expected);
    }

    // Stored bytes turn into the text Qt's own decoder makes of them, a
    // leading U+FEFF kept, whether the quick path or the fallback takes them.
    void storedBytesDecodeAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ascii") << QByteArray("09121234567");
        QTest::newRow("persian") << QString::fromUtf8("\u062a\u0647\u0631\u0627\u0646\u060c \u06a9\u0648\u0686\u0647").toUtf8();
        QTest::newRow("zwnj and digits") << QString::fromUtf8("\u062d\u0633\u06cc\u0646\u200c\u0632\u0627\u062f\u0647 \u06f1\u06f2").toUtf8();
        QTest::newRow("leading bom") << QByteArray("\xEF\xBB\xBF" "abc");
        QTest::newRow("two boms") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF");
        QTest::newRow("nul inside") << QByteArray("a\0b", 3);
        QTest::newRow("four-byte") << QByteArray("x\xF0\x9F\x98\x80y");
        QTest::newRow("lone continuation") << QByteArray("a\x80" "b");
        QTest::newRow("truncated") << QByteArray("a\xD8");
        QTest::newRow("overlong two") << QByteArray("\xC0\xAF");
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("latin-1 byte") << QByteArray("caf\xE9");
        // Runs of eight ASCII bytes, or of four or two two-byte characters, go
        // at once: what breaks a run at each place of it.
        QTest::newRow("ascii runs") << QByteArray("0044207123456789 Baker Street, London");
        QTest::newRow("persian address") << QString::fromUtf8("\u062a\u0647\u0631\u0627\u0646\u060c \u062e\u06cc\u0627\u0628\u0627\u0646 \u0648\u0644\u06cc\u0639\u0635\u0631\u060c \u067e\u0644\u0627\u06a9 \u06f2\u06f1\u06f0").toUtf8();
        for (int at = 0; at < 8; ++at) {
            QByteArray run = QByteArray("abcdefghijklmnop");
            run[at] = '\x80';
            QTest::newRow(qPrintable(QStringLiteral("ascii run, continuation at %1").arg(at))) << run;
            QByteArray nul = QByteArray("abcdefghijklmnop");
            nul[at] = '\0';
            QTest::newRow(qPrintable(QStringLiteral("ascii run, NUL at %1").arg(at))) << nul;
        }
        const QByteArray alef("\xD8\xA7");
        for (int at = 0; at < 4; ++at) {
            for (const QByteArray& odd : {QByteArray("\xC0\xAF"), QByteArray("\xC1\xBF"), QByteArray("a\xA7"),
                                          QByteArray("\xD8" "a"), QByteArray("\xE0\xA7")}) {
                QByteArray run = alef.repeated(5);
                run.replace(2 * at, 2, odd);
                QTest::newRow(qPrintable(QStringLiteral("two-byte run, %1 at %2").arg(QString::fromLatin1(odd.toHex()), QString::number(at))))
                    << run;
            }
        }
        QTest::newRow("two-byte run, then truncated") << alef.repeated(4) + QByteArray("\xD8");
        QTest::newRow("two-byte run, then three-byte") << alef.repeated(3) + QByteArray("\xE2\x80\x8C") + alef.repeated(4);
    }
    void storedBytesDecodeAsQtDoes()
    {
        QFETCH(QByteArray, bytes);
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString expected = decode(bytes);
        const QString got = platform::db::RecordCache::text(bytes.constData(), int(bytes.size()));
        QCOMPARE(got, expected);
        QCOMPARE(got.isNull(), false);
    }

    // The same bytes kept as fields of a record, between and beside NULL and
    // empty values: each field reads as Qt decodes it, and its stored bytes
    // as they were.
    void keptRecordsDecodeAsQtDoes_data() { storedBytesDecodeAsQtDoes_data(); }
    void keptRecordsDecodeAsQtDoes()
    {
        QFETCH(QByteArray, bytes);
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString expected = decode(bytes);
        const ValueRow row({bytes, std::nullopt, QByteArray(""), bytes + bytes, bytes}, true);
        QVERIFY(row.statement());
        platform::db::RecordCache cache(4);
        cache.keep(7, row.statement(), 1, 6);
        const QStringList fields = cache.values(7).value();
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields[0], expected);
        QVERIFY(!fields[0].isNull());
        QVERIFY(fields[1].isNull());
        QCOMPARE(fields[2], QString());
        QVERIFY(!fields[2].isNull());
        QCOMPARE(fields[3], decode(bytes + bytes));
        QCOMPARE(fields[4], expected);
        QVERIFY(fields[5].isEmpty() && !fields[5].isNull()); // the empty blob
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(cache.field(7, i).value(), fields[i]);
            QCOMPARE(fields[i].utf16()[fields[i].size()], u'\0'); // ends as every string Qt makes
        }
        QVERIFY(cache.field(7, 6).value().isNull()); // no such field
        const auto stored = cache.storedBytes(7).value();
        const std::vector<std::optional<std::string>> wanted = {
            bytes.toStdString(), std::nullopt, std::string(), (bytes + bytes).toStdString(), bytes.toStdString(),
            std::string()};
        QVERIFY(stored == wanted);
    }

    // A value handed out stays as it was while its record's place takes other
    // records, and changing it changes nothing else: not another value of
    // its record, nor what the cache holds.
    void valuesHandedOutStayTheirOwn()
    {
        platform::db::RecordCache cache(4);
        const auto keep = [&](std::int64_t rowId, const std::vector<std::optional<QByteArray>>& values) {
            const ValueRow row(values);
            QVERIFY(row.statement());
            cache.keep(rowId, row.statement(), 1, int(values.size()));
        };
        keep(1, {QByteArray("first"), QByteArray("second")});
        QString first = cache.field(1, 0).value();
        const QString second = cache.field(1, 1).value();
        keep(5, {QByteArray("fifth, longer than both of them"), QByteArray("x")}); // the same place
        QVERIFY(!cache.contains(1));
        QCOMPARE(first, QStringLiteral("first"));
        QCOMPARE(second, QStringLiteral("second"));
        first.append(QStringLiteral(" and more"));
        first[0] = u'F';
        QCOMPARE(first, QStringLiteral("First and more"));
        QCOMPARE(second, QStringLiteral("second"));
        QCOMPARE(cache.field(5, 0).value(), QStringLiteral("fifth, longer than both of them"));

        // Held alone once the cache let its record go, a value may grow in
        // place over what its record held after it.
        keep(2, {QByteArray("two"), QByteArray("deux")});
        QString alone = cache.field(2, 0).value();
        keep(6, {QByteArray("six"), QByteArray("six")});
        alone.append(QStringLiteral("-and-more-and-more"));
        QCOMPARE(alone, QStringLiteral("two-and-more-and-more"));
        QCOMPARE(cache.values(6).value(), (QStringList{QStringLiteral("six"), QStringLiteral("six")}));

        // Nothing held: the place decodes the next record into the same block.
        keep(3, {QByteArray("three"), std::nullopt});
        keep(7, {QByteArray("seven"), QByteArray("")});
        QCOMPARE(cache.values(7).value(), (QStringList{QStringLiteral("seven"), QStringLiteral("")}));
        QVERIFY(!cache.values(7).value()[1].isNull());
        cache.remove(7);
        QVERIFY(!cache.field(7, 0));
    }

    // Random erases and inserts across block boundaries, checked against a
    // plain vector doing the same: ids that fit in 32 bits, ids that come to
    // need more on the way, and ids that need more from the start; with gaps
    // between them, or consecutive (held as runs, split or spelled out one
    // by one as rows go from their middles).
    void rowIdListFollowsAVector_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("firstId");
        QTest::addColumn<qint64>("stride");
        for (const qint64 stride : {3, 1}) {
            const QString gaps = stride == 1 ? QStringLiteral(", consecutive") : QString();
            QTest::newRow(qPrintable(QStringLiteral("one block") + gaps)) << 100 << qint64(1) << stride;
            QTest::newRow(qPrintable(QStringLiteral("several blocks") + gaps)) << 20000 << qint64(1) << stride;
            QTest::newRow(qPrintable(QStringLiteral("growing past 32 bits") + gaps))
                << 20000 << (qint64(1) << 32) - 80000 << stride;
            QTest::newRow(qPrintable(QStringLiteral("negative ids") + gaps)) << 5000 << qint64(-7000) << stride;
        }
    }
    void rowIdListFollowsAVector()
    {
        QFETCH(int, count);
        QFETCH(qint64, firstId);
        QFETCH(qint64, stride);
        std::vector<std::int64_t> model = evenlySpaced(count, firstId, stride);
        RowIdList list;
        list.assign(model);
        QCOMPARE(list.spelledBlocks() == 0, stride == 1);
        QVERIFY(list.toVector() == model);
        std::mt19937 rng(count);
        // Mostly at the end, as saves add them; sometimes in a gap or before
        // the first.
        editAlike(list, model, rng, 3000, [&]() -> std::int64_t {
            return rng() % 4 ? (model.empty() ? 1 : model.back() + 1)
                   : rng() % 8 ? firstId + std::int64_t(rng() % std::uint32_t(3 * count)) * stride + 1
                               : (model.empty() ? 1 : model.front() - 1);
        });
        if (QTest::currentTestFailed())
            return;
        // Many inserts into one block split it.
        for (int i = 0; i < 9000; ++i) {
            const std::int64_t id = (model.empty() ? 0 : model.back()) + 1 + (firstId > 1 ? 9 : 0);
            model.push_back(id);
            QCOMPARE(list.insert(id), model.size() - 1);
        }
        QCOMPARE(list.size(), model.size());
        for (std::size_t row = 0; row < model.size(); row += 7) {
            QCOMPARE(list[row], model[row]);
            QCOMPARE(list.rowOf(model[row]), std::ptrdiff_t(row));
            const std::int64_t between = model[row] + 1;
            if (!std::binary_search(model.begin(), model.end(), between))
                QCOMPARE(list.rowOf(between), std::ptrdiff_t(-1));
        }
        QVERIFY(list.toVector() == model);
        QCOMPARE(list.back(), model.back());
        // Erased by id: one listed, one not, one no 32 bits hold.
        QVERIFY(list.eraseId(model[model.size() / 2]));
        model.erase(model.begin() + std::ptrdiff_t(model.size() / 2));
        QVERIFY(!list.eraseId(model.back() + 1));
        QVERIFY(!list.eraseId(-(qint64(1) << 40)));
        QVERIFY(list.toVector() == model);
    }

    // A list taken from a set of bits (what the check of the rows hands on)
    // holds the set's ids in order, in blocks that later edits find as after
    // an assignment from a vector.
    void rowIdListFromBits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("firstId");
        QTest::addColumn<qint64>("stride");
        QTest::newRow("none") << 0 << qint64(0) << qint64(1);
        QTest::newRow("id 0 alone") << 1 << qint64(0) << qint64(1);
        QTest::newRow("exactly one block") << 4096 << qint64(0) << qint64(1);
        QTest::newRow("a block and one") << 4097 << qint64(5) << qint64(1);
        QTest::newRow("several blocks, gaps") << 20000 << qint64(63) << qint64(3);
        QTest::newRow("sparse") << 3000 << qint64(1) << qint64(97);
    }
    void rowIdListFromBits()
    {
        QFETCH(int, count);
        QFETCH(qint64, firstId);
        QFETCH(qint64, stride);
        std::vector<std::int64_t> model = evenlySpaced(count, firstId, stride);
        RowIdBits bits(RowIdBits::limitFor(model.empty() ? 0 : model.back()));
        for (auto it = model.rbegin(); it != model.rend(); ++it)
            bits.add(*it);
        QVERIFY(!bits.overflowed());
        QCOMPARE(bits.count(), model.size());
        QCOMPARE(bits.highest(), model.empty() ? qint64(-1) : model.back());
        RowIdList list;
        const std::uint64_t before = list.stamp();
        list.assign(bits);
        QVERIFY(list.stamp() != before);
        QCOMPARE(list.size(), model.size());
        QCOMPARE(list.spelledBlocks() == 0, stride == 1);
        QVERIFY(list.toVector() == model);
        for (std::size_t row = 0; row < model.size(); row += 5) {
            QCOMPARE(list[row], model[row]);
            QCOMPARE(list.rowOf(model[row]), std::ptrdiff_t(row));
        }
        // Edits after it land where a vector's would.
        std::mt19937 rng(count + 1);
        editAlike(list, model, rng, 500,
                  [&] { return std::int64_t(rng() % std::uint32_t(stride * count + 200)); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(list.toVector() == model);
    }

    void rowsAreTheTableInOrder_data()
    {
        QTest::addColumn<bool>("countFirst");
        QTest::newRow("count asked first") << true;
        QTest::newRow("a far row asked first") << false;
    }
    void rowsAreTheTableInOrder()
    {
        QFETCH(bool, countFirst);
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        QCOMPARE(table.recNo(), 0);
        QCOMPARE(nameAt(table, 0), QStringLiteral("n000"));
        if (!countFirst)
            QCOMPARE(nameAt(table, 250), QStringLiteral("n250"));
        QCOMPARE(table.recordCount(), kRows);
        for (int row = 0; row < kRows; ++row)
            QCOMPARE(nameAt(table, row), QStringLiteral("n%1").arg(row, 3, 10, QChar(u'0')));
        QCOMPARE(nameAt(table, kRows), QString());
    }

    // Opening lists the first rows; a view that shows rows as they come
    // sees them counted by listedCount() and the rest announced by
    // rowsListed, from the event loop when a view's own question (the row
    // count) completed the listing.
    void firstRowsAreCountedBeforeTheRest()
    {
        TempTable file(numbered(kRows));
        Table table;
        QSignalSpy listed(&table, &Table::rowsListed);
        QSignalSpy reset(&table, &Table::rowsReset);
        openTable(table);
        QVERIFY(!table.listingComplete());
        QVERIFY(table.listedCount() > 0);
        QVERIFY(table.listedCount() < kRows);
        QCOMPARE(nameAt(table, table.listedCount() - 1),
                 QStringLiteral("n%1").arg(table.listedCount() - 1, 3, 10, QChar(u'0')));
        QCOMPARE(table.recordCount(), kRows); // exact, asked early
        QVERIFY(table.listingComplete());
        QCOMPARE(table.listedCount(), kRows);
        QCOMPARE(listed.count(), 0); // not from inside the question
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(reset.count(), 1); // the opening's
        table.append();
        QCOMPARE(table.listedCount(), kRows + 1); // the pending record
        QCOMPARE(table.recordCount(), kRows + 1);
    }

    // The rest of the rows is listed behind the first ones, on a thread of
    // its own, and comes through the event loop as rows added at the end.
    // Opened while no view shows its rows (the main window at start-up), a
    // table lists its first rows and no more until a view asks how many are
    // listed: then the rest is listed behind them.
    void theRestWaitsUntilAViewAsks()
    {
        TempTable file(numbered(kRows));
        Table table;
        QSignalSpy listed(&table, &Table::rowsListed);
        openTable(table);
        QVERIFY(!table.listingBehind());
        QTest::qWait(50);
        QVERIFY(!table.listingBehind());
        QVERIFY(!table.listingComplete());
        QCOMPARE(listed.count(), 0);
        QVERIFY(table.listedCount() < kRows);
        QVERIFY(table.listingBehind() || table.listingComplete());
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(table.listedCount(), kRows);
    }

    void restIsListedBehindTheFirstRows()
    {
        TempTable file(numbered(kRows));
        Table table;
        QSignalSpy listed(&table, &Table::rowsListed);
        QSignalSpy reset(&table, &Table::rowsReset);
        openTable(table);
        const int first = table.listedCount();
        QVERIFY(first < kRows);
        QVERIFY(table.listingBehind());
        QCOMPARE(nameAt(table, 0), QStringLiteral("n000"));
        QTRY_VERIFY(table.listingComplete());
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(table.listedCount(), kRows);
        QCOMPARE(reset.count(), 1); // the opening's alone
        for (int row = 0; row < kRows; row += 37)
            QCOMPARE(nameAt(table, row), QStringLiteral("n%1").arg(row, 3, 10, QChar(u'0')));
        QCOMPARE(table.recordCount(), kRows);
    }

    // A search that finds many rows lists its first matches in table order
    // at once and the rest behind them; one that finds few is listed whole
    // at once, and one that finds none is empty at once. The limits are
    // made small here: 16 matches listed whole, 8 first rows, 100 rows of the
    // table looked through for the first matches of a prefix.
    void searchesListTheirFirstMatchesFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("completeAtOnce");
        QTest::newRow("exact, many") << QStringLiteral("Karimi") << false;
        QTest::newRow("prefix, many") << QStringLiteral("Ka*") << false;
        QTest::newRow("prefix, many, all far down") << QStringLiteral("Zand*") << true;
        QTest::newRow("exact, few") << QStringLiteral("Rare") << true;
        QTest::newRow("prefix, few") << QStringLiteral("Ra*") << true;
        QTest::newRow("nobody") << QStringLiteral("Nobody") << true;
    }
    void searchesListTheirFirstMatchesFirst()
    {
        QFETCH(QString, text);
        QFETCH(bool, completeAtOnce);
        // Every third row "Ahmadi", the rest "Karimi", but rows 50..59
        // "Rare" and rows 250..279 "Zandi".
        std::vector<Entry> entries = numbered(kRows);
        for (int i = 0; i < kRows; ++i) {
            QString family = i % 3 == 0 ? QStringLiteral("Ahmadi") : QStringLiteral("Karimi");
            if (i >= 50 && i < 60)
                family = QStringLiteral("Rare");
            if (i >= 250 && i < 280)
                family = QStringLiteral("Zandi");
            entries[std::size_t(i)].family = family;
        }
        std::vector<QString> names; // of the matches, in table order
        const QString prefix = text.endsWith(u'*') ? text.chopped(1) : text;
        for (const Entry& entry : entries)
            if (text.endsWith(u'*') ? entry.family.startsWith(prefix) : entry.family == text)
                names.push_back(entry.name);
        const int matches = int(names.size());
        TempTable file(entries);
        Table table;
        platform::db::RowListing::Limits limits;
        limits.wholeMatches = 16;
        limits.firstRows = 8;
        limits.scannedRows = 100;
        limits.foldToStep = 1; // the table is read in its order where that finds them at all
        table.setListingLimits(limits);
        openTable(table);
        table.listedCount(); // a view asks: the rest is listed behind
        QTRY_VERIFY(table.listingComplete());
        QSignalSpy listed(&table, &Table::rowsListed);
        QSignalSpy reset(&table, &Table::rowsReset);
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, text));
        table.setFiltered(true);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(table.isEmpty(), matches == 0); // exact at once
        QCOMPARE(table.listingComplete(), completeAtOnce);
        const int first = table.listedCount();
        QCOMPARE(first, completeAtOnce ? matches : 8);
        // The first rows listed are the first matches in table order.
        for (int row = 0; row < first; ++row)
            QCOMPARE(nameAt(table, row), names[std::size_t(row)]);
        QTRY_VERIFY(table.listingComplete());
        if (!completeAtOnce)
            QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(table.listedCount(), matches);
        for (int row = 0; row < matches; ++row)
            QCOMPARE(nameAt(table, row), names[std::size_t(row)]);
        QCOMPARE(reset.count(), 1);
    }

    // A search finding more rows than are listed whole at once still tells
    // its exact count when asked right away, before the rest came from the
    // thread behind; the same search made again tells it as well.
    void searchCountIsExactAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("matches");
        QTest::newRow("exact") << QStringLiteral("Karimi") << kRows - (kRows + 2) / 3;
        QTest::newRow("prefix") << QStringLiteral("Ka*") << kRows - (kRows + 2) / 3;
    }
    void searchCountIsExactAtOnce()
    {
        QFETCH(QString, text);
        QFETCH(int, matches);
        std::vector<Entry> entries = numbered(kRows);
        for (int i = 0; i < kRows; ++i)
            entries[std::size_t(i)].family = i % 3 == 0 ? QStringLiteral("Ahmadi") : QStringLiteral("Karimi");
        TempTable file(entries);
        Table table;
        platform::db::RowListing::Limits limits;
        limits.wholeMatches = 16;
        limits.firstRows = 8;
        limits.scannedRows = 100;
        limits.foldToStep = 1;
        table.setListingLimits(limits);
        openTable(table);
        QVERIFY(matches > int(limits.wholeMatches));
        for (int round = 0; round < 2; ++round) {
            table.setFilter(phonebook::searchFilter(phonebook::kFamily, text));
            table.setFiltered(true);
            if (round == 0)
                QVERIFY(!table.listingComplete()); // the rest not yet here
            QCOMPARE(table.recordCount(), matches);
            QVERIFY(table.listedCount() <= table.recordCount());
            QCOMPARE(table.listedCount(), matches);
        }
    }

    // A command that needs every row lists the rest and announces it before
    // what the command itself does, so that a view counting rows as they are
    // listed takes the command's rows at the places it says.
    void commandsAnnounceTheRestFirst_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("append") << QStringLiteral("append");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("last row") << QStringLiteral("last");
    }
    void commandsAnnounceTheRestFirst()
    {
        QFETCH(QString, command);
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        QStringList told;
        int listedAt = -1;
        connect(&table, &Table::rowsListed, &table, [&] {
            told << QStringLiteral("listed");
            listedAt = table.listedCount();
        });
        connect(&table, &Table::rowInserted, &table, [&](int row) { told << QStringLiteral("inserted %1").arg(row); });
        connect(&table, &Table::rowRemoved, &table, [&](int row) { told << QStringLiteral("removed %1").arg(row); });
        connect(&table, &Table::currentChanged, &table, [&](int row) { told << QStringLiteral("current %1").arg(row); });
        QStringList expected{QStringLiteral("listed")};
        if (command == QLatin1String("append")) {
            table.append();
            expected << QStringLiteral("inserted %1").arg(kRows) << QStringLiteral("current %1").arg(kRows);
        } else if (command == QLatin1String("delete")) {
            table.remove();
            expected << QStringLiteral("removed 0") << QStringLiteral("current 0");
        } else {
            table.moveTo(kRows + 10);
            expected << QStringLiteral("current %1").arg(kRows - 1);
        }
        QCOMPARE(told, expected);
        QCOMPARE(listedAt, kRows); // every row, before the command changed any
        QCoreApplication::processEvents();
        QCOMPARE(told, expected); // told once
    }

    void deleteRightAfterOpeningMovesToTheNextRow()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        table.remove(); // the cursor's record, with only the first rows listed
        QCOMPARE(table.recNo(), 0);
        QCOMPARE(table.fieldValue(phonebook::kName), QStringLiteral("n001"));
        QCOMPARE(table.recordCount(), kRows - 1);
        QCOMPARE(nameAt(table, kRows - 2), QStringLiteral("n299"));
        QCOMPARE(int(file.entries().size()), kRows - 1);
    }

    void saveRightAfterOpeningGoesLast()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        table.append();
        QCOMPARE(table.recNo(), kRows);
        table.setFieldValue(phonebook::kNum, QStringLiteral("5"));
        table.setFieldValue(phonebook::kName, QStringLiteral("new"));
        table.post();
        QCOMPARE(table.recordCount(), kRows + 1);
        QCOMPARE(table.recNo(), kRows);
        QCOMPARE(nameAt(table, kRows), QStringLiteral("new"));
        QCOMPARE(nameAt(table, kRows - 1), QStringLiteral("n299"));
    }

    // Rows another program deletes between opening and listing the rest: the
    // rows already listed keep their places and read as empty.
    void rowsDeletedMeanwhileKeepTheirPlaces()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        file.exec(QStringLiteral("DELETE FROM bank WHERE name IN ('n010', 'n200')"));
        QCOMPARE(table.recordCount(), kRows - 1);
        QCOMPARE(nameAt(table, 10), QString());
        QCOMPARE(nameAt(table, 11), QStringLiteral("n011"));
        QCOMPARE(nameAt(table, 199), QStringLiteral("n199"));
        QCOMPARE(nameAt(table, 200), QStringLiteral("n201"));
    }

    // Row ids however another tool laid them out: gathered as bits while
    // they are few and low enough, otherwise one by one and sorted, into a
    // 32-bit list while every one fits, else a 64-bit one. Another program
    // deletes rows after opening; the rows listed then keep their places
    // (read as empty), also when every row above them is gone, and a search
    // of every row shows the rest, in table order.
    void rowIdsOfAnyLayoutListInTableOrder_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("others");
        const QString some = QStringLiteral("DELETE FROM bank WHERE name IN ('n010', 'n200')");
        const QString upward = QStringLiteral("DELETE FROM bank WHERE rowid >= (SELECT rowid FROM bank ORDER BY rowid "
                                              "LIMIT 1 OFFSET 60)");
        const QStringList layouts = {
            QString(),
            QStringLiteral("UPDATE bank SET rowid = rowid * 20000"), // sparse, up to 6,000,000
            QStringLiteral("UPDATE bank SET rowid = 0 WHERE name = 'n150'"),
            QStringLiteral("UPDATE bank SET rowid = 2147483655 WHERE name = 'n150'"), // above 2^31
            QStringLiteral("UPDATE bank SET rowid = 4294967295 WHERE name = 'n299'"), // the highest 32 bits hold
            QStringLiteral("UPDATE bank SET rowid = 12884901888 WHERE name = 'n150'"), // above 2^32
            QStringLiteral("UPDATE bank SET rowid = rowid + 4294967296000"),
            QStringLiteral("UPDATE bank SET rowid = -5 WHERE name = 'n150'"),
            QStringLiteral("UPDATE bank SET rowid = -rowid"),
        };
        const QStringList names = {QStringLiteral("1 up"),         QStringLiteral("sparse"),
                                   QStringLiteral("one at 0"),     QStringLiteral("one above 2^31"),
                                   QStringLiteral("one at 2^32-1"), QStringLiteral("one above 2^32"),
                                   QStringLiteral("all above 2^32"), QStringLiteral("one negative"),
                                   QStringLiteral("all negative")};
        for (qsizetype i = 0; i < layouts.size(); ++i) {
            QTest::newRow(qPrintable(names[i] + QStringLiteral(", a few deleted"))) << layouts[i] << some;
            QTest::newRow(qPrintable(names[i] + QStringLiteral(", listed rows to the end deleted")))
                << layouts[i] << upward;
        }
    }
    void rowIdsOfAnyLayoutListInTableOrder()
    {
        QFETCH(QString, layout);
        QFETCH(QString, others);
        TempTable file(numbered(kRows));
        if (!layout.isEmpty())
            file.exec(layout);
        const std::vector<Entry> before = file.entries();
        Table table;
        openTable(table);
        file.exec(others);
        const std::vector<Entry> after = file.entries();
        const auto kept = [&](const QString& name) {
            return std::any_of(after.begin(), after.end(), [&](const Entry& e) { return e.name == name; });
        };
        // The first rows, listed at opening, then the rest that are left.
        QStringList expected;
        for (std::size_t i = 0; i < 64; ++i)
            expected << (kept(before[i].name) ? before[i].name : QString());
        for (const Entry& e : after)
            if (!expected.contains(e.name))
                expected << e.name;
        QCOMPARE(table.recordCount(), int(expected.size()));
        for (int row = 0; row < table.recordCount(); ++row)
            QCOMPARE(nameAt(table, row), expected[row]);

        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Kar*")));
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), int(after.size()));
        for (int row = 0; row < table.recordCount(); ++row)
            QCOMPARE(nameAt(table, row), after[std::size_t(row)].name);
    }

    // Many matches, gathered in index order (here the reverse of table order)
    // and shown in table order.
    void manyMatchesShowInTableOrder()
    {
        std::vector<Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries.push_back({QString::number(i), QStringLiteral("x"),
                               QStringLiteral("Fam%1").arg(9999 - i, 4, 10, QChar(u'0')), QStringLiteral("a")});
        TempTable file(entries);
        Table table;
        openTable(table);
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Fam*")));
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), 2000);
        const int num = table.fieldIndex(phonebook::kNum);
        for (int row = 0; row < 2000; ++row)
            QCOMPARE(table.value(row, num), QString::number(row));
    }

    // The list command after a search, or with no search on: the whole
    // table's rows, with what was saved and deleted meanwhile, by this table
    // or by another program (whose appends are added to the rows kept at
    // once, and whose deletes, also hidden behind a row id handed out again,
    // the check of the rows that follows finds).
    void liftingAFilterShowsTheWholeTable_data()
    {
        QTest::addColumn<QString>("others");
        QTest::addColumn<bool>("searched");
        for (const bool searched : {true, false}) {
            const char* how = searched ? "after a search, " : "no search, ";
            QTest::newRow(qPrintable(QString(how) + "only this table writes")) << QString() << searched;
            QTest::newRow(qPrintable(QString(how) + "another program appends"))
                << QStringLiteral("INSERT INTO bank VALUES ('9', 'theirs', 'X', 'Y'), ('8', 'theirs2', 'X', 'Y')")
                << searched;
            QTest::newRow(qPrintable(QString(how) + "another program deletes and appends"))
                << QStringLiteral("DELETE FROM bank WHERE name = 'n100'; INSERT INTO bank VALUES ('9', 'theirs', "
                                  "'X', 'Y')")
                << searched;
            QTest::newRow(qPrintable(QString(how) + "another program deletes the last row and appends"))
                << QStringLiteral("DELETE FROM bank WHERE rowid = (SELECT max(rowid) FROM bank); "
                                  "DELETE FROM bank WHERE name = 'n100'; "
                                  "INSERT INTO bank VALUES ('9', 'a', 'X', 'Y'), ('9', 'b', 'X', 'Y')")
                << searched;
            QTest::newRow(qPrintable(QString(how) + "another program edits"))
                << QStringLiteral("UPDATE bank SET name = 'edited' WHERE name = 'n150'") << searched;
        }
    }
    void liftingAFilterShowsTheWholeTable()
    {
        QFETCH(QString, others);
        QFETCH(bool, searched);
        std::vector<Entry> entries = numbered(kRows);
        for (std::size_t i = 0; i < entries.size(); i += 3)
            entries[i].family = QStringLiteral("Ahmadi");
        TempTable file(entries);
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows); // all rows listed, as a grid does
        QCOMPARE(nameAt(table, 150), QStringLiteral("n150"));
        if (searched) {
            table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
            table.setFiltered(true);
            QCOMPARE(table.recordCount(), kRows / 3);
            table.moveTo(30);
            table.remove(); // n090, past the first rows listed
            table.append();
            table.setFieldValue(phonebook::kName, QStringLiteral("new")); // passes no filter
            table.setFieldValue(phonebook::kFamily, QStringLiteral("Rahimi"));
            table.post();
        }
        if (!others.isEmpty())
            for (const QString& statement : others.split(u';'))
                file.exec(statement.trimmed());
        table.setFiltered(false);
        QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
        const std::vector<Entry> stored = file.entries();
        QCOMPARE(table.recordCount(), int(stored.size()));
        for (int row = 0; row < table.recordCount(); ++row)
            QCOMPARE(nameAt(table, row), stored[std::size_t(row)].name);
        if (searched)
            QCOMPARE(nameAt(table, 90), QStringLiteral("n091"));
    }

    // Another program's write, then the list command or a search: the rows
    // caught up at once (an append's, above the highest id listed) and then
    // checked by a listing of every row off this thread end as the rows a
    // table opened afresh on the file lists, with the values it reads. The
    // grid's table keeps its rows all along: while the check runs it shows
    // what was caught up, and what the check finds replaces that.
    void anotherProgramsWriteEndsAsAFreshListing_data()
    {
        QTest::addColumn<QString>("others");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("atOnce"); // the rows caught up are the file's before the check ends
        QTest::addColumn<bool>("checkChanges"); // the check finds rows gone or come, told one by one
        const struct {
            const char* name;
            const char* sql;
            bool append;
            bool deletes;
        } writes[] = {
            {"appends", "INSERT INTO bank VALUES ('9', 'theirs', 'Ahmadi', 'Y'), ('8', 'theirs2', 'X', 'Y')", true, false},
            {"deletes the top rows, then appends (their ids handed out again)",
             "DELETE FROM bank WHERE rowid > (SELECT max(rowid) - 3 FROM bank); "
             "INSERT INTO bank VALUES ('9', 'again1', 'Ahmadi', 'Y'), ('8', 'again2', 'X', 'Y')", false, true},
            {"deletes one, appends one (the same count)",
             "DELETE FROM bank WHERE name = 'n100'; INSERT INTO bank VALUES ('9', 'theirs', 'Ahmadi', 'Y')", false,
             true},
            {"edits the listing field in place", "UPDATE bank SET name = 'a first' WHERE name = 'n200'", false, false},
            {"edits a row out of the search", "UPDATE bank SET family = 'Left' WHERE name = 'n150'", false, false},
            {"edits a row into the search", "UPDATE bank SET family = 'Ahmadi' WHERE name = 'n151'", false, false},
        };
        // How the table comes to list again: the list command with the whole
        // table shown; with a search shown, the search lifted; the search
        // made again; the search lifted and made again.
        for (const QString how : {QStringLiteral("list command"), QStringLiteral("search lifted"),
                                  QStringLiteral("search again"), QStringLiteral("search lifted and made again")}) {
            // The whole table's rows last listed are caught up and checked;
            // a search made again lists its own.
            const bool wholeLast = how == u"list command" || how == u"search lifted";
            for (const auto& w : writes)
                QTest::newRow(qPrintable(how + QStringLiteral(", ") + QLatin1String(w.name)))
                    << QString::fromLatin1(w.sql) << how << (w.append && how != u"search again")
                    << (w.deletes && wholeLast);
        }
    }
    void anotherProgramsWriteEndsAsAFreshListing()
    {
        QFETCH(QString, others);
        QFETCH(QString, how);
        QFETCH(bool, atOnce);
        QFETCH(bool, checkChanges);
        std::vector<Entry> entries = numbered(kRows);
        for (std::size_t i = 0; i < entries.size(); i += 3)
            entries[i].family = QStringLiteral("Ahmadi");
        TempTable file(entries);
        const QString search = phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi"));
        const auto shown = [](const Table& t) {
            QStringList rows;
            for (int row = 0; row < t.recordCount(); ++row)
                rows << t.value(row, t.fieldIndex(phonebook::kNum)) + u'|' + nameAt(t, row) + u'|' +
                            t.value(row, t.fieldIndex(phonebook::kFamily));
            return rows;
        };
        const auto fresh = [&](bool searched) {
            Table t;
            openTable(t);
            if (searched) {
                t.setFilter(search);
                t.setFiltered(true);
            }
            return shown(t);
        };
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows); // every row listed, as a grid does
        const bool searchedFirst = how != u"list command";
        if (searchedFirst) {
            table.setFilter(search);
            table.setFiltered(true);
            QCOMPARE(table.recordCount(), kRows / 3);
        }
        for (const QString& statement : others.split(u';'))
            file.exec(statement.trimmed());
        bool searchedLast = false;
        if (how == u"search again") {
            table.setFilter(search);
            searchedLast = true;
        } else {
            table.setFiltered(false);
            if (how == u"search lifted and made again") {
                table.setFiltered(true);
                searchedLast = true;
            }
        }
        if (atOnce)
            QCOMPARE(shown(table), fresh(searchedLast));
        QSignalSpy reset(&table, &Table::rowsReset);
        QSignalSpy removed(&table, &Table::rowRemoved);
        QSignalSpy inserted(&table, &Table::rowInserted);
        QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count() + inserted.count() > 0, checkChanges);
        QCOMPARE(shown(table), fresh(searchedLast));
        // And the whole table, once more, as a fresh table lists it.
        if (searchedLast) {
            table.setFiltered(false);
            QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
            QCOMPARE(shown(table), fresh(false));
        }
    }

    // A record being edited when the check finds a row another program
    // deleted: the rows become the file's all the same, and the record keeps
    // its place and its edit.
    void checkFindingAFewChangesWhileEditing()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows);
        file.exec(QStringLiteral("DELETE FROM bank WHERE name = 'n100'"));
        table.setFiltered(false); // the list command
        QVERIFY(table.checkingRows());
        table.moveTo(5);
        table.edit();
        table.setFieldValue(phonebook::kName, QStringLiteral("editing"));
        QSignalSpy reset(&table, &Table::rowsReset);
        QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(table.state(), Table::State::Edit);
        QCOMPARE(table.recNo(), 5);
        QCOMPARE(table.recordCount(), kRows - 1);
        QCOMPARE(nameAt(table, 99), QStringLiteral("n099"));
        QCOMPARE(nameAt(table, 100), QStringLiteral("n101"));
        QCOMPARE(nameAt(table, kRows - 2), QStringLiteral("n299"));
        table.post();
        const std::vector<Entry> stored = file.entries();
        QCOMPARE(int(stored.size()), kRows - 1);
        QCOMPARE(stored[5].name, QStringLiteral("editing"));
        QCOMPARE(nameAt(table, 5), QStringLiteral("editing"));
    }

    // The last row deleted here hands its row id to another program's next
    // entry; a save here raises the highest id past it, and the other
    // program's delete of a row the search hides evens out the count. The
    // rows kept during the search used to be topped up with the ids above
    // the highest one listed, which the count and highest id bore out: the
    // list command showed the deleted row blank and not the other's entry.
    void listCommandAfterARowIdHandedOutAgain()
    {
        std::vector<Entry> entries = numbered(kRows);
        for (std::size_t i = 0; i < entries.size(); i += 3)
            entries[i].family = QStringLiteral("Ahmadi");
        entries.back().family = QStringLiteral("Ahmadi");
        TempTable file(entries);
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows);
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Ahmadi")));
        table.setFiltered(true);
        table.moveTo(table.recordCount() - 1);
        QCOMPARE(nameAt(table, table.recordCount() - 1), QStringLiteral("n299"));
        table.remove(); // the highest row id
        file.exec(QStringLiteral("INSERT INTO bank VALUES ('9', 'theirs', 'X', 'Y')"));
        table.append();
        table.setFieldValue(phonebook::kName, QStringLiteral("mine"));
        table.setFieldValue(phonebook::kFamily, QStringLiteral("Rahimi")); // passes no filter
        table.post();
        file.exec(QStringLiteral("DELETE FROM bank WHERE name = 'n100'")); // hidden by the search
        table.setFiltered(false);
        QTRY_VERIFY_WITH_TIMEOUT(!table.checkingRows(), 30000);
        const std::vector<Entry> stored = file.entries();
        QCOMPARE(table.recordCount(), int(stored.size()));
        for (int row = 0; row < table.recordCount(); ++row)
            QCOMPARE(nameAt(table, row), stored[std::size_t(row)].name);
        QCOMPARE(nameAt(table, kRows - 2), QStringLiteral("theirs"));
        QCOMPARE(nameAt(table, kRows - 1), QStringLiteral("mine"));
    }

    // A search that gives the rows shown, and the list command with no search
    // on, leave the views nothing to redo: no rows are announced anew.
    void sameRowsAreNotAnnouncedAgain()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        QCOMPARE(table.recordCount(), kRows);
        QSignalSpy reset(&table, &Table::rowsReset);
        QSignalSpy moved(&table, &Table::currentChanged);
        table.setFiltered(false);
        table.setFiltered(false);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(moved.count(), 0);
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("n01*")));
        table.setFiltered(true);
        QCOMPARE(reset.count(), 1);
        table.moveTo(3);
        moved.clear();
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("n01*")));
        table.setFiltered(true);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(table.recNo(), 0); // the cursor still goes to the first row
        QCOMPARE(moved.count(), 1);
        // The same rows after another program changed one: shown anew.
        file.exec(QStringLiteral("UPDATE bank SET num = '1' WHERE name = 'n012'"));
        table.setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("n01*")));
        QCOMPARE(reset.count(), 2);
        QCOMPARE(table.value(2, table.fieldIndex(phonebook::kNum)), QStringLiteral("1"));
    }

    // Values other tools may have stored, read with the rows around them and
    // alone; a row read either way can be deleted, since it is compared with
    // the file as it was read.
    void storedValuesReadAsStored_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("null");
        QTest::newRow("NULL") << "NULL" << QString() << true;
        QTest::newRow("empty text") << "''" << QString("") << false;
        QTest::newRow("number") << "42" << QString("42") << false;
        QTest::newRow("empty blob") << "x''" << QString("") << false;
        QTest::newRow("leading U+FEFF") << "char(65279) || 'a'" << QString(QChar(0xFEFF)) + u'a' << false;
    }
    void storedValuesReadAsStored()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(bool, null);
        for (const bool alone : {false, true}) {
            TempTable file(numbered(100));
            file.exec(QStringLiteral("UPDATE bank SET name = %1 WHERE num = '1040'").arg(sql));
            Table table;
            openTable(table);
            // Rows 39 to 70 read at once; or 41 to 72 first, so that 40 is read alone.
            QCOMPARE(nameAt(table, alone ? 41 : 39), QStringLiteral("n0%1").arg(alone ? 41 : 39));
            table.moveTo(40);
            const QString name = table.fieldValue(phonebook::kName);
            QCOMPARE(name, expected);
            QCOMPARE(name.isNull(), null);
            table.remove();
            QCOMPARE(int(file.entries().size()), 99);
        }
    }

    // Values are kept between listings, but not past another program's write.
    void valuesAreReadAgainAfterAnotherProgramWrote()
    {
        TempTable file(numbered(kRows));
        Table table;
        openTable(table);
        QCOMPARE(nameAt(table, 0), QStringLiteral("n000"));
        file.exec(QStringLiteral("UPDATE bank SET name = 'changed' WHERE name = 'n000'"));
        table.setFilter(phonebook::searchFilter(phonebook::kFamily, QStringLiteral("Karimi")));
        table.setFiltered(true);
        QCOMPARE(nameAt(table, 0), QStringLiteral("changed"));
    }
};

QTEST_GUILESS_MAIN(RowListingTest)
#include "tst_row_listing.moc"
