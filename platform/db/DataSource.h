#pragma once

#include <QObject>
#include <QPointer>

#include "platform/db/Table.h"

namespace platform::db {

// Links one table to every view bound to it. Views listen here rather than to
// the table, so all of them follow one cursor, one filter and one edit state.
// Typing into a bound view puts the table into edit state by itself.
class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);

    Table* dataSet() const { return dataSet_; }
    void setDataSet(Table* table);

signals:
    void dataSetChanged();
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged(platform::db::Table::State state);

private:
    QPointer<Table> dataSet_;
    QList<QMetaObject::Connection> links_;
};

} // namespace platform::db
