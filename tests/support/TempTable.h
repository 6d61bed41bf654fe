#pragma once

#include "testkit/Entry.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace testing_support {

// A temporary folder that becomes the working directory while the object
// lives, holding a phone-book file made by the real table tool's code.
class TempTable {
public:
    // Creates DIR/bank.db with `entries` unless `create` is false.
    explicit TempTable(const std::vector<Entry>& entries = {}, bool create = true);
    ~TempTable();

    QString dir() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("bank.db")); }

    // Reads the file directly with SQLite, in table order (readTableFile).
    std::vector<Entry> entries() const;
    void insert(const std::vector<Entry>& entries) const;
    // Runs SQL on the file directly (fixtures that need an odd schema).
    void exec(const QString& sql) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace testing_support
