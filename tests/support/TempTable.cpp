#include "tests/support/TempTable.h"

#include "data/PhoneBookFile.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <stdexcept>

namespace testing_support {

TempTable::TempTable(const std::vector<Entry>& entries, bool create) : previous_(QDir::currentPath())
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    if (create) {
        phonebook::createTableFile(path());
        insert(entries);
    }
    QDir::setCurrent(dir_.path());
}

TempTable::~TempTable()
{
    QDir::setCurrent(previous_);
}

void TempTable::insert(const std::vector<Entry>& entries) const
{
    if (entries.empty())
        return;
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO bank (num, name, family, "add") VALUES (?, ?, ?, ?))");
    for (const Entry& e : entries) {
        insert.bind(1, e.num.toStdString());
        insert.bind(2, e.name.toStdString());
        insert.bind(3, e.family.toStdString());
        insert.bind(4, e.add.toStdString());
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

void TempTable::exec(const QString& sql) const
{
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql.toStdString());
}

std::vector<Entry> TempTable::entries() const
{
    std::vector<Entry> result;
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement select(db, R"(SELECT num, name, family, "add" FROM bank ORDER BY rowid)");
    while (select.executeStep()) {
        auto text = [&](int i) { return QString::fromStdString(select.getColumn(i).getString()); };
        result.push_back({text(0), text(1), text(2), text(3)});
    }
    return result;
}

} // namespace testing_support
