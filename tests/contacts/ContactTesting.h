#pragma once

// What the contact tests share: importing a file or bytes into a table, and
// the table file's bytes to show that a refused import changed nothing.

#include "data/operations/Import.h"
#include "platform/Error.h"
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

} // namespace contact_testing
