#pragma once

// What the contact tests share: importing a file or bytes into a table, the
// table file's bytes to show that a refused import changed nothing, and the
// table tool run as a user runs it.

#include "data/operations/Import.h"
#include "platform/Error.h"
#include "tests/support/TempTable.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace contact_testing {

// The phone-book file and whatever journal files lie beside it.
inline QByteArray fileState(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(path + suffix);
        hash.addData(suffix.toUtf8());
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    return hash.result().toHex();
}

struct Outcome {
    QString summary; // empty on an error
    QString error;   // empty on success
};

inline Outcome importBytes(const QString& tablePath, const QByteArray& bytes, phonebook::contacts::Format format,
                           phonebook::contacts::ImportOptions options)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    options.inputName = QStringLiteral("input");
    try {
        return {phonebook::contacts::importEntries(tablePath, buffer, format, options).summary(), {}};
    } catch (const platform::Error& e) {
        return {{}, e.message()};
    }
}

inline Outcome importBytes(const QString& tablePath, const QByteArray& bytes, phonebook::contacts::Format format,
                           bool dryRun = false)
{
    phonebook::contacts::ImportOptions options;
    options.dryRun = dryRun;
    return importBytes(tablePath, bytes, format, options);
}

inline Outcome importFile(const QString& tablePath, const QString& file,
                          const phonebook::contacts::ImportOptions& options)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot open ") + file};
    const auto format = file.endsWith(u".csv") ? phonebook::contacts::Format::Csv : phonebook::contacts::Format::VCard;
    return importBytes(tablePath, f.readAll(), format, options);
}

inline Outcome importFile(const QString& tablePath, const QString& file, bool dryRun = false)
{
    phonebook::contacts::ImportOptions options;
    options.dryRun = dryRun;
    return importFile(tablePath, file, options);
}

// What the table tool said and how it ended: its exit code, -2 when a signal
// ended it, -1 when it did not end within a minute (then killed, and `err`
// says so).
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The table tool run in `dir` with `args`, given `input` on its standard
// input and then its end.
inline ToolRun runTool(const QStringList& args, const QString& dir, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("timed out")};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2, process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace contact_testing
