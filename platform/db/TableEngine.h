#pragma once

// How the table's own files run work on the engine: an SQLite error it throws
// reaches the caller as the user's reading of it (Table::failEngine). Shared
// by Table.cpp and TableEditing.cpp, private to them.

#include "platform/db/Table.h"

#include <SQLiteCpp/Exception.h>

namespace platform::db {

template <typename Work>
decltype(auto) Table::engine(Work&& work) const
{
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        failEngine(e);
    }
}

} // namespace platform::db
