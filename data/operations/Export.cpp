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

constexpr qsizetype kFlushBytes = 256 * 1024;

QByteArrayView column(sqlite3_stmt* stmt, int i)
{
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

qint64 forEachEntry(const QString& tablePath, const ExportOptions& options, const EntryVisitor& each)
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
        qint64 total = -1;
        if (options.progress) {
            Query counting(db, "SELECT count(*) FROM " + table.quotedTable + where);
            counting.bind(params);
            if (counting.step())
                total = sqlite3_column_int64(*counting, 0);
        }
        Query rows(db, "SELECT " + table.quotedFields + " FROM " + table.quotedTable + where + " ORDER BY rowid");
        rows.bind(params);
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        while (rows.step()) {
            each(column(*rows, 0), column(*rows, 1), column(*rows, 2), column(*rows, 3));
            ++count;
            if (options.progress && (count & 1023) == 0 && sinceProgress.elapsed() >= 100) {
                options.progress(count, total);
                sinceProgress.restart();
            }
        }
        if (options.progress)
            options.progress(count, total);
        table.db->exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw platform::Error(platform::db::describeEngineError(e, tablePath, fileWording()));
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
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
    if (format == Format::Csv)
        appendCsvHeader(buffer);
    const qint64 count = forEachEntry(tablePath, options, [&](QByteArrayView num, QByteArrayView name,
                                                             QByteArrayView family, QByteArrayView add) {
        if (format == Format::Csv)
            appendCsvRow(buffer, num, name, family, add);
        else
            appendVCard(buffer, num, name, family, add, options.vcardVersion);
        if (buffer.size() >= kFlushBytes)
            flush(out, buffer);
    });
    flush(out, buffer);
    return count;
}

} // namespace phonebook::contacts
