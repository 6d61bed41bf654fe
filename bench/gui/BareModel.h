#pragma once

// The toolkit's floor for a grid over the phone book: a minimal table model
// that answers from the statements the data layer runs (the same listing of
// row ids, the same screen-at-once read, the same search condition), with no
// cursor, no states, no checks and one screen of values kept.

#include <QAbstractTableModel>
#include <QString>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class BareModel : public QAbstractTableModel {
public:
    // Opens the file at `path` for reading; throws std::runtime_error.
    explicit BareModel(const std::string& path, QObject* parent = nullptr);
    ~BareModel() override;

    // Every row, as a grid first shown lists them.
    void listAll();
    // The rows of a search by family name: the model reset to a new list.
    void searchFamily(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    static constexpr int kScreen = 32;
    sqlite3_stmt* prepare(const std::string& sql);
    void collect(sqlite3_stmt* statement);
    void read(int first) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* listAll_ = nullptr;
    sqlite3_stmt* readAhead_ = nullptr;
    sqlite3_stmt* search_ = nullptr;
    std::string searchSql_;
    std::vector<std::int64_t> ids_;
    std::vector<std::int64_t>* sink_ = nullptr;
    mutable int first_ = -1; // the first row of the screen kept
    mutable std::vector<std::array<QString, 4>> screen_;
};

} // namespace bench
