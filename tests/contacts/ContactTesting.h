#pragma once

// What the contact tests share: importing a file or bytes into a table, the
// table file's bytes to show that a refused import changed nothing, and the
// table tool run as a user runs it.

#include "data/operations/Import.h"
#include "platform/Error.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempTable.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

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

// What the table tool wrote on its standard output, byte for byte, and on
// its standard error, and how it ended (ProgramBytes' exit codes).
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The table tool run in `dir` with `args`, given `input` on its standard
// input and then its end; a minute at the most.
inline ToolRun runTool(const QStringList& args, const QString& dir, const QByteArray& input = {})
{
    const testing_support::ProgramBytes run = testing_support::runProgramBytes(
        qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args, dir, QProcessEnvironment::systemEnvironment(), input, 60000);
    return {run.exitCode, run.out, QString::fromUtf8(run.err)};
}

} // namespace contact_testing
