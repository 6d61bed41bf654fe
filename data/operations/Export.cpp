/*
 * Reads the phone-book table in one transaction per call, hands its rows to visitors as single
 * entries or gathered into people, and writes them to a device as CSV or vCard. readRows() does
 * the shared work: it opens the table, turns the filter into a WHERE clause, reports progress and
 * ends the transaction, while its callers supply the SELECT and what to do with a row. For people,
 * the SELECT sorts one person's entries side by side and PersonGatherer collects each run.
 * exportEntries() formats what comes into a buffer and flushes it in portions.
 */
#include "data/operations/Export.h"

#include "data/operations/ContactsTable.h"
#include "data/formats/CsvWriter.h"
#include "data/PhoneBookFile.h"
#include "platform/Error.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/FilterSql.h"
#include "platform/db/TableFile.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace phonebook::contacts {
namespace {

// The size from which the buffer is written out. It is tested after a whole row or card has been
// added, so the buffer can pass it by that much.
constexpr qsizetype kFlushBytes = 256 * 1024;

QByteArrayView column(sqlite3_stmt* stmt, int i)
{
    // The view points into SQLite's own memory and holds only until the statement steps again or
    // is finalised, so whoever keeps a field must copy it, as PersonGatherer does. NULL reads as
    // empty.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return text ? QByteArrayView(text, sqlite3_column_bytes(stmt, i)) : QByteArrayView();
}

void flush(QIODevice& out, QByteArray& buffer)
{
    if (buffer.isEmpty())
        return;
    if (out.write(buffer) != buffer.size())
        throw platform::Error(QStringLiteral("could not be written (%1)").arg(out.errorString()));
    buffer.clear();
}

class Query {
public:
    Query(sqlite3* db, const std::string& sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db, sqlite3_errcode(db));
    }
    ~Query() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* operator*() const { return stmt_; }
    void bind(const std::vector<std::string>& params)
    {
        // SQLITE_STATIC makes SQLite use the strings where they lie, without a copy, so `params`
        // must stay unchanged until the statement is done with. Parameters count from 1, the
        // vector from 0.
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(stmt_, int(i) + 1, params[i].data(), int(params[i].size()), SQLITE_STATIC);
    }
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw SQLite::Exception(db_, rc);
        return false;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

namespace {

// Reads the rows `select` gives (its SQL made from the table, its WHERE
// clause for the filter, or empty, and the fields' names) from one snapshot,
// calling `row` with each; returns how many there were.
qint64 readRows(const QString& tablePath, const ExportOptions& options,
                const std::function<std::string(const ContactsTable&, const std::string& where)>& select,
                const std::function<void(sqlite3_stmt*)>& row)
{
    ContactsTable table = openForReading(tablePath);
    std::string where;
    std::vector<std::string> params;
    if (!options.filter.isEmpty()) {
        const platform::db::FilterCondition condition = platform::db::parseFilterExpression(options.filter);
        const QString column = table.columnNamed(condition.field);
        if (column.isEmpty())
            throw platform::Error(QStringLiteral("Field '%1' not found").arg(condition.field));
        const platform::db::BoundCondition bound = platform::db::conditionSql(condition, column);
        where = " WHERE " + bound.sql;
        params = bound.params;
    }
    sqlite3* db = table.db->getHandle();
    qint64 count = 0;
    try {
        // One read transaction: the count and the rows come from one snapshot.
        table.db->exec("BEGIN");
        // Stays -1 when nobody asks for progress, which saves a counting pass over the table.
        qint64 total = -1;
        if (options.progress) {
            Query counting(db, "SELECT count(*) FROM " + table.quotedTable + where);
            counting.bind(params);
            if (counting.step())
                total = sqlite3_column_int64(*counting, 0);
        }
        Query rows(db, select(table, where));
        rows.bind(params);
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        while (rows.step()) {
            row(*rows);
            ++count;
            // The clock is looked at only at rows 1024, 2048 and so on, and a report goes out only
            // when 100 ms have passed since the last one.
            if (options.progress && (count & 1023) == 0 && sinceProgress.elapsed() >= 100) {
                options.progress(count, total);
                sinceProgress.restart();
            }
        }
        if (options.progress)
            options.progress(count, total);
        table.db->exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        // Unwinding has already finalised both queries by now, so the rollback meets no running
        // statement. Its own result is ignored, so that the first error is the one reported.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw platform::Error(platform::db::describeEngineError(e, tablePath, fileWording()));
    } catch (...) {
        // Whatever a visitor throws, such as a failed write in flush(), ends the transaction and
        // goes on to the caller unchanged.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return count;
}

// The entries of one person as they come, sorted, from the table: those of
// one card of the ties each a card, those tied to none joining the first.
class PersonGatherer {
public:
    PersonGatherer(const CardTies* ties, const PersonVisitor& each) : ties_(ties), each_(each) {}

    void add(qint64 first, qint64 entry, QByteArrayView num, QByteArrayView name, QByteArrayView family,
             QByteArrayView add)
    {
        // A new `first` means a new person. The limit counts the entries held over all the
        // person's cards: 2500 untied entries of one person go out as 1000, 1000 and 500.
        if (first != first_ || held_ >= kMaxNumbersPerCard)
            flush();
        first_ = first;
        std::optional<CardTies::Tie> tie = ties_ ? ties_->tieOf(entry) : std::nullopt;
        const QString card = tie ? tie->card : QString();
        // `cards_` and `people_` run in parallel: one index stands for a card's name and its
        // entries. An entry without a tie goes under the null name.
        qsizetype at = cards_.indexOf(card);
        if (at < 0) {
            cards_.append(card);
            people_.append(PersonEntries{name.toByteArray(), family.toByteArray(), add.toByteArray(), {}});
            at = people_.size() - 1;
        }
        people_[at].numbers.append({num.toByteArray(), tie ? tie->types : QStringList()});
        ++held_;
    }

    void flush()
    {
        // Entries tied to no card join the person's first card, where there is one.
        if (const qsizetype untied = cards_.indexOf(QString()); untied >= 0 && cards_.size() > 1) {
            // With cards (none, A, B) the untied numbers go to A at index 1, with (A, none, B) to
            // A at index 0; either way they follow A's own. Only `people_` shrinks here, as
            // `cards_` is not read again before it is cleared.
            const qsizetype into = untied == 0 ? 1 : 0;
            people_[into].numbers += people_[untied].numbers;
            people_.removeAt(untied);
        }
        for (const PersonEntries& person : people_)
            each_(person);
        cards_.clear();
        people_.clear();
        held_ = 0;
    }

private:
    const CardTies* ties_;
    const PersonVisitor& each_;
    qint64 first_ = -1;
    QStringList cards_;
    QList<PersonEntries> people_;
    qsizetype held_ = 0;
};

} // namespace

qint64 forEachEntry(const QString& tablePath, const ExportOptions& options, const EntryVisitor& each)
{
    return readRows(
        tablePath, options,
        [](const ContactsTable& table, const std::string& where) {
            return "SELECT " + table.quotedFields + " FROM " + table.quotedTable + where + " ORDER BY rowid";
        },
        [&](sqlite3_stmt* row) { each(column(row, 0), column(row, 1), column(row, 2), column(row, 3)); });
}

qint64 forEachPerson(const QString& tablePath, const ExportOptions& options, const PersonVisitor& each)
{
    PersonGatherer gatherer(options.ties, each);
    // `first` is the lowest row id among the person's entries that pass the filter. If rows 1 and
    // 3 are one person's and row 2 holds a number alone, they come as 1, 3, 2. The CASE gives row
    // 2 its own id as a partition key and the others NULL, and ifnull() makes a NULL field and an
    // empty one the same.
    const qint64 count = readRows(
        tablePath, options,
        [](const ContactsTable& table, const std::string& where) {
            // Each person's entries side by side, people in the order of
            // their first entry; an entry with no name, family or address
            // is a person of its own.
            return "WITH e(r, f0, f1, f2, f3) AS (SELECT rowid, " + table.quotedFields + " FROM " + table.quotedTable +
                   where +
                   ") SELECT f0, f1, f2, f3, r, min(r) OVER (PARTITION BY CASE WHEN ifnull(f1, '') = '' AND "
                   "ifnull(f2, '') = '' AND ifnull(f3, '') = '' THEN r END, ifnull(f1, ''), ifnull(f2, ''), "
                   "ifnull(f3, '')) AS first FROM e ORDER BY first, r";
        },
        [&](sqlite3_stmt* row) {
            gatherer.add(sqlite3_column_int64(row, 5), sqlite3_column_int64(row, 4), column(row, 0), column(row, 1),
                         column(row, 2), column(row, 3));
        });
    // add() hands a person on only when the next one begins or the limit is reached, so the last
    // is still held here. This runs after the transaction has ended.
    gatherer.flush();
    return count;
}

qint64 exportEntries(const QString& tablePath, QIODevice& out, Format format, const ExportOptions& options)
{
    if (format == Format::Pdf)
        throw platform::Error(QStringLiteral("a printable directory is written by the directory writer"));
    if (format == Format::Xlsx)
        throw platform::Error(QStringLiteral("a spreadsheet is written by the spreadsheet writer"));
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 64 * 1024);
    qint64 count = 0;
    if (format == Format::Csv) {
        appendCsvHeader(buffer);
        count = forEachEntry(tablePath, options, [&](QByteArrayView num, QByteArrayView name, QByteArrayView family,
                                                     QByteArrayView add) {
            appendCsvRow(buffer, num, name, family, add);
            if (buffer.size() >= kFlushBytes)
                flush(out, buffer);
        });
    } else {
        count = forEachPerson(tablePath, options, [&](const PersonEntries& entries) {
            VCardPerson person{entries.name, entries.family, entries.add, {}};
            for (const PersonEntries::Number& number : entries.numbers)
                person.numbers.append({number.num, number.types});
            appendPersonCard(buffer, person, options.vcardVersion);
            if (buffer.size() >= kFlushBytes)
                flush(out, buffer);
        });
    }
    // Writes what is left below the threshold. When an error ends the export earlier, `out` may
    // already hold the portions flushed before it.
    flush(out, buffer);
    return count;
}

} // namespace phonebook::contacts
