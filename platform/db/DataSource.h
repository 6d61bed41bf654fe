#pragma once

#include <QObject>
#include <QPointer>

#include "platform/db/Table.h"

namespace platform::db {

// Links one table to every view bound to it. Views listen here rather than to
// the table, so all of them follow one cursor, one filter and one edit state.
class DataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(bool autoEdit READ autoEdit WRITE setAutoEdit)

public:
    explicit DataSource(QObject* parent = nullptr);

    Table* dataSet() const { return dataSet_; }
    void setDataSet(Table* table);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Typing into a bound view puts the table into edit state by itself.
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool on) { autoEdit_ = on; }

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
    bool enabled_ = true;
    bool autoEdit_ = true;
    QList<QMetaObject::Connection> links_;
};

} // namespace platform::db
