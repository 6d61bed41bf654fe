/*
 * Serves the grid from a sorted list of row ids and a small window of row values read on demand.
 * listAll and searchFamily each run a statement through collect, which refills ids_ inside a model
 * reset; data then calls read when the wanted row lies outside the window. The statements live as
 * long as the model, except the search, which is prepared again when its SQL changes.
 */
#include "BareModel.h"

#include "data/PhoneBook.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/FilterSql.h"
#include "platform/db/RowIds.h"

#include <stdexcept>

namespace bench {

BareModel::BareModel(const std::string& path, QObject* parent) : QAbstractTableModel(parent)
{
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("bare: " + path + ": " + sqlite3_errmsg(db_));
    sqlite3_busy_timeout(db_, 5000);
    // The collector is given the address of sink_, so collect can point it at a list for one run
    // and detach it afterwards.
    platform::db::registerRowIdCollector(db_, &sink_);
    listAll_ = prepare(std::string("SELECT ") + platform::db::kRowIdCollector +
                       R"((rowid) FROM "bank" INDEXED BY "bank_name_folded")");
    std::string marks;
    for (int i = 0; i < kScreen; ++i)
        marks += i ? ",?" : "?";
    // The statement has a fixed 32 marks. Those left unbound are NULL, which matches no rowid, so
    // a shorter screen can use it too.
    readAhead_ = prepare(R"(SELECT rowid,"num","name","family","add" FROM "bank" WHERE rowid IN ()" + marks + ")");
}

BareModel::~BareModel()
{
    for (sqlite3_stmt* s : {listAll_, readAhead_, search_})
        sqlite3_finalize(s);
    sqlite3_close(db_);
}

sqlite3_stmt* BareModel::prepare(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("bare: ") + sqlite3_errmsg(db_));
    return statement;
}

// A single step runs the whole listing, with the ids arriving through sink_. They are sorted
// because read looks them up by binary search, and first_ = -1 discards the values of the old
// list.
void BareModel::collect(sqlite3_stmt* statement)
{
    ids_.clear();
    sink_ = &ids_;
    sqlite3_step(statement);
    sink_ = nullptr;
    sqlite3_reset(statement);
    platform::db::sortRowIds(ids_);
    first_ = -1;
}

void BareModel::listAll()
{
    beginResetModel();
    collect(listAll_);
    endResetModel();
}

void BareModel::searchFamily(const QString& text)
{
    const auto condition =
        platform::db::parseFilterExpression(phonebook::searchFilter(phonebook::kFamily, text));
    const platform::db::BoundCondition where = platform::db::conditionSql(condition, phonebook::kFamily);
    if (where.sql != searchSql_) {
        sqlite3_finalize(search_);
        search_ = prepare(std::string("SELECT ") + platform::db::kRowIdCollector + R"((rowid) FROM "bank" WHERE )" +
                          where.sql);
        searchSql_ = where.sql;
    }
    // The parameters belong to where and are bound without a copy, so the bindings are cleared
    // below before where goes out of scope.
    for (std::size_t i = 0; i < where.params.size(); ++i)
        sqlite3_bind_text(search_, int(i) + 1, where.params[i].data(), int(where.params[i].size()), SQLITE_STATIC);
    beginResetModel();
    collect(search_);
    sqlite3_clear_bindings(search_);
    endResetModel();
}

int BareModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

int BareModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

// Loads up to 32 rows from first on. With 100 ids and first = 90, ten are bound and 22 marks stay
// NULL. Rows may come back in any order, so each id is searched for in ids_ to find its place; an
// id that returns no row leaves empty strings.
void BareModel::read(int first) const
{
    first_ = first;
    const int count = std::min<int>(kScreen, int(ids_.size()) - first);
    screen_.assign(std::size_t(count), {});
    for (int i = 0; i < count; ++i)
        sqlite3_bind_int64(readAhead_, i + 1, ids_[std::size_t(first + i)]);
    while (sqlite3_step(readAhead_) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(readAhead_, 0);
        const auto at = std::lower_bound(ids_.begin() + first, ids_.begin() + first + count, id);
        auto& row = screen_[std::size_t(at - (ids_.begin() + first))];
        for (int f = 0; f < 4; ++f)
            row[std::size_t(f)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(readAhead_, f + 1)),
                                                    sqlite3_column_bytes(readAhead_, f + 1));
    }
    sqlite3_reset(readAhead_);
    sqlite3_clear_bindings(readAhead_);
}

QVariant BareModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const int row = index.row();
    if (first_ < 0 || row < first_ || row >= first_ + int(screen_.size()))
        read(row);
    return screen_[std::size_t(row - first_)][std::size_t(index.column())];
}

} // namespace bench
