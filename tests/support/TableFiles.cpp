#include "tests/support/TableFiles.h"

#include <QProcess>
#include <QStringDecoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace testing_support {

void insertEntries(const QString& path, const std::vector<Entry>& entries, const QString& table)
{
    if (entries.empty())
        return;
    // Opened without OPEN_CREATE, so a missing file throws and no empty database is made in its
    // place.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    // A table name cannot be bound, so it is put into the text as a quoted identifier. "add" is
    // quoted because ADD is an SQL keyword.
    SQLite::Statement insert(
        db, QStringLiteral(R"(INSERT INTO "%1" (num, name, family, "add") VALUES (?, ?, ?, ?))").arg(table).toStdString());
    for (const Entry& e : entries) {
        insert.bind(1, e.num.toStdString());
        insert.bind(2, e.name.toStdString());
        insert.bind(3, e.family.toStdString());
        insert.bind(4, e.add.toStdString());
        insert.exec();
        insert.reset();
    }
    // If an insert throws before this, the transaction's destructor rolls back and no row stays.
    transaction.commit();
}

void insertFiller(const QString& path, int count, int familyLength, int addressLength)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    // One statement, made by SQLite itself: tens of thousands of rows
    // without a round trip each (printf's %c repeats its letter).
    SQLite::Statement insert(db, R"(INSERT INTO bank (num, name, family, "add")
                                    WITH RECURSIVE n(i) AS (SELECT 0 WHERE ?1 > 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
                                    SELECT CAST(i AS TEXT), 'filler', printf('%.*c', ?2, 'f'), printf('%.*c', ?3, 'a') FROM n)");
    insert.bind(1, count);
    insert.bind(2, familyLength);
    insert.bind(3, addressLength);
    insert.exec();
}

FileContents readTableFile(const QString& path)
{
    FileContents contents;
    // Read-write, as the program opens it, so a journal left by a killed
    // writer is recovered exactly as the program's next start would.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(db, "PRAGMA integrity_check");
    check.executeStep();
    contents.integrity = QString::fromStdString(check.getColumn(0).getString());
    SQLite::Statement select(db, R"(SELECT num, name, family, "add" FROM bank ORDER BY rowid)");
    while (select.executeStep()) {
        auto text = [&](int i) {
            // Not QString::fromUtf8, which drops a leading U+FEFF.
            const SQLite::Column column = select.getColumn(i);
            QStringDecoder decode(QStringDecoder::Utf8,
                                  QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            // Taken by pointer and length, so a NUL within the text does not cut it short.
            return QString(decode(QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes())));
        };
        contents.entries.push_back({text(0), text(1), text(2), text(3)});
    }
    return contents;
}

QString sqlite3Tool(const QString& path, const QString& sql)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Waiting for a reader as a user's tool told to would: the table lists
    // rows behind the first ones on a connection of its own.
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-bail"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), path, sql});
    if (!process.waitForFinished(30000))
        return QStringLiteral("timed out");
    const QString output = QString::fromUtf8(process.readAll());
    return process.exitCode() == 0 && output.isEmpty() ? QString() : output + QStringLiteral(" (sqlite3 failed)");
}

} // namespace testing_support
