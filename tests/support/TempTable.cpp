#include "tests/support/TempTable.h"

#include "data/PhoneBookFile.h"
#include "tests/support/TableFiles.h"

#include <SQLiteCpp/Database.h>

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
    // Comes last: if a step above throws, the destructor does not run, and the working directory
    // must still be the old one.
    QDir::setCurrent(dir_.path());
}

TempTable::~TempTable()
{
    // Done before dir_ is destroyed and its folder removed.
    QDir::setCurrent(previous_);
}

void TempTable::insert(const std::vector<Entry>& entries) const
{
    insertEntries(path(), entries);
}

void TempTable::exec(const QString& sql) const
{
    // Waits for a reader as another program would that sets a busy timeout:
    // the table lists rows behind the first ones on a connection of its own.
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    db.exec(sql.toStdString());
}

std::vector<Entry> TempTable::entries() const
{
    return readTableFile(path()).entries;
}

} // namespace testing_support
