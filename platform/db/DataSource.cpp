/*
 * Passes one table's signals on as its own, so listeners stay connected here while the table
 * behind changes. setDataSet cuts the old links before it makes new ones.
 */
#include "platform/db/DataSource.h"

namespace platform::db {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::setDataSet(Table* table)
{
    if (dataSet_ == table)
        return;
    for (const auto& link : std::as_const(links_))
        disconnect(link);
    links_.clear();
    dataSet_ = table;
    if (table) {
        links_ << connect(table, &Table::rowsReset, this, &DataSource::rowsReset)
               << connect(table, &Table::rowInserted, this, &DataSource::rowInserted)
               << connect(table, &Table::rowRemoved, this, &DataSource::rowRemoved)
               << connect(table, &Table::rowChanged, this, &DataSource::rowChanged)
               << connect(table, &Table::currentChanged, this, &DataSource::currentChanged)
               << connect(table, &Table::stateChanged, this, &DataSource::stateChanged)
               << connect(table, &QObject::destroyed, this, [this] { setDataSet(nullptr); });
    }
    // Sent last, so a listener that calls dataSet() gets the new table, its signals already
    // linked.
    emit dataSetChanged();
}

} // namespace platform::db
