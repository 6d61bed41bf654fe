#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace SQLite {
class Database;
class Exception;
} // namespace SQLite

namespace platform::db {

// How long a statement waits for a file another process is writing.
constexpr int kBusyTimeoutMs = 5000;

// How messages speak of a program's table file: what kind of file it is,
// what a write to it changes, and how the user makes a missing one.
struct FileWording {
    QString kind = QStringLiteral("table file");     // "... is not a <kind>"
    QString contents = QStringLiteral("the table");  // "... is read-only: <contents> could not be changed"
    // What follows "... was not found.", given the missing file's absolute
    // path: where else the file may be, how to make one. Empty: nothing.
    std::function<QString(const QString& path)> missingHint;
};

struct TableSchema {
    QString table;       // as the file spells it
    QStringList columns; // as the file spells them, in the file's order
};

// Opens an existing table file for reading and writing and checks that it is
// an SQLite database holding the table `table`. Never creates or alters the
// file. Throws platform::Error with a message for the user that names the file
// and what is wrong with it.
std::unique_ptr<SQLite::Database> openTableFile(const QString& path, const QString& table,
                                                TableSchema& schema, const FileWording& wording = {});

// The user's reading of an engine error met while working on the file at `path`.
QString describeEngineError(const SQLite::Exception& error, const QString& path,
                            const FileWording& wording = {});

// "name" with inner double quotes doubled: a schema name made safe for SQL text.
QString quoteIdentifier(const QString& name);

// `"people.db" in /home/user/records`, the way messages name a table file.
QString describeFile(const QString& path);

} // namespace platform::db
