#include "platform/ui/DataSetModel.h"

#include "platform/Error.h"
#include "platform/ui/ErrorHandler.h"

#include <QScopedValueRollback>

namespace platform::ui {

using db::DataSource;
using db::Table;

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DataSetModel::setDataSource(DataSource* source)
{
    if (source_ == source)
        return;
    for (const auto& link : std::as_const(links_))
        disconnect(link);
    links_.clear();
    source_ = source;
    if (source) {
        links_ << connect(source, &DataSource::dataSetChanged, this, &DataSetModel::reset)
               << connect(source, &DataSource::rowsReset, this, &DataSetModel::reset)
               << connect(source, &DataSource::rowInserted, this, &DataSetModel::rowInserted)
               << connect(source, &DataSource::rowRemoved, this, &DataSetModel::rowRemoved)
               << connect(source, &DataSource::rowChanged, this, &DataSetModel::rowChanged)
               << connect(source, &DataSource::currentChanged, this, &DataSetModel::currentChanged)
               << connect(source, &DataSource::stateChanged, this, &DataSetModel::stateChanged)
               << connect(source, &QObject::destroyed, this, [this] {
                      source_ = nullptr;
                      links_.clear();
                      reset();
                  });
    }
    reset();
}

Table* DataSetModel::table() const
{
    if (!source_)
        return nullptr;
    return source_->dataSet();
}

QList<GridColumn> DataSetModel::columns() const
{
    return columns_;
}

void DataSetModel::setColumns(const QList<GridColumn>& columns)
{
    given_ = columns;
    reset();
}

int DataSetModel::fieldIndex(int column) const
{
    return fields_.value(column, -1);
}

void DataSetModel::resolveFields(QList<GridColumn>& columns, QList<int>& fields) const
{
    const Table* t = table();
    columns = given_;
    if (columns.isEmpty() && t) {
        for (const QString& name : t->fieldNames())
            columns.append(GridColumn{name, QString(), 0, {}});
    }
    fields.clear();
    for (const GridColumn& column : std::as_const(columns))
        fields.append(t ? t->fieldIndex(column.field) : -1);
}

void DataSetModel::setSuspended(bool suspended)
{
    if (suspended_ == suspended)
        return;
    suspended_ = suspended;
    reset();
}

int DataSetModel::fitRows() const
{
    return qBound(0, total_ - base_, capacity_);
}

void DataSetModel::reset()
{
    QScopedValueRollback busy(updating_, updating_ + 1);
    QList<GridColumn> columns;
    QList<int> fields;
    resolveFields(columns, fields);
    const Table* t = table();
    const bool shown = t && t->active() && !suspended_;
    if (suspended_ && rows_ == 0 && columns == columns_ && fields == fields_)
        return; // nothing shown, and nothing to show
    const int total = shown ? t->listedCount() : 0;
    marked_ = shown ? t->recNo() : -1;
    if (listing_ != t) {
        disconnect(listed_);
        listing_ = const_cast<Table*>(t);
        listed_ = t ? connect(t, &Table::rowsListed, this, &DataSetModel::rowsListed) : QMetaObject::Connection();
    }

    // One reset, also when only the rows change (a filter, the table opened
    // or closed). The window stays where it was when it can, and is moved to
    // the current record when that is outside it: the grid would move it
    // there at once, and a second pass over the cells for nothing.
    gapRow_ = 0;
    gapShift_ = kAllStale;
    readFailureReported_ = false; // the rows listed anew: a read that fails now is news
    beginResetModel();
    gapRow_ = -1;
    gapShift_ = 0;
    columns_ = columns;
    fields_ = fields;
    total_ = total;
    if (marked_ >= 0 && (marked_ < base_ || marked_ >= base_ + capacity_))
        base_ = marked_ < base_ ? marked_ : marked_ - capacity_ + 1;
    base_ = qBound(0, base_, qMax(0, total_ - 1));
    rows_ = fitRows();
    endResetModel();
    emit windowChanged();
}

void DataSetModel::setWindow(int base, int rows)
{
    if (suspended_)
        return;
    rows = qMax(1, rows);
    base = qBound(0, base, qMax(0, total_ - 1));
    if (base == base_ && rows == capacity_)
        return;
    QScopedValueRollback busy(updating_, updating_ + 1);
    const int oldBase = base_;
    const int fit = qBound(0, total_ - base, rows);
    // Rows lost at the end go first, while the rows before them still show
    // what they showed; then the window moves, then rows gained at the end
    // come, and what the rows that stayed show is announced last.
    if (fit < rows_) {
        beginRemoveRows(QModelIndex(), fit, rows_ - 1);
        rows_ = fit;
        endRemoveRows();
    }
    base_ = base;
    capacity_ = rows;
    const int kept = rows_;
    if (fit > rows_) {
        beginInsertRows(QModelIndex(), rows_, fit - 1);
        rows_ = fit;
        endInsertRows();
    }
    if (base_ != oldBase && kept > 0 && !columns_.isEmpty()) {
        emit dataChanged(index(0, 0), index(kept - 1, int(columns_.size()) - 1));
        for (int row = 0; row < kept; ++row)
            emit indicatorChanged(row);
    }
    if (base_ != oldBase)
        emit windowChanged();
}

void DataSetModel::rowsListed()
{
    const Table* t = table();
    if (suspended_ || !t || !t->active())
        return;
    // Only rows added at the end: those in the window stay as they are,
    // and the window grows if it was not full.
    const int listed = t->listedCount();
    if (listed <= total_)
        return;
    QScopedValueRollback busy(updating_, updating_ + 1);
    total_ = listed;
    if (const int fit = fitRows(); fit > rows_) {
        beginInsertRows(QModelIndex(), rows_, fit - 1);
        rows_ = fit;
        endInsertRows();
    }
    emit windowChanged();
}

void DataSetModel::rowInserted(int row)
{
    if (suspended_)
        return;
    if (row < 0 || row > total_) {
        reset(); // not a change this model can follow row by row
        return;
    }
    QScopedValueRollback busy(updating_, updating_ + 1);
    if (marked_ >= row)
        ++marked_;
    const int at = row - base_;
    if (at < 0) {
        // Above the window: it keeps its records, one row further down.
        ++base_;
        ++total_;
    } else if (at < capacity_) {
        gapRow_ = at;
        gapShift_ = +1;
        beginInsertRows(QModelIndex(), at, at);
        gapRow_ = -1;
        gapShift_ = 0;
        ++rows_;
        ++total_;
        endInsertRows();
        if (rows_ > capacity_) { // the window's last row pushed out of it
            beginRemoveRows(QModelIndex(), capacity_, rows_ - 1);
            rows_ = capacity_;
            endRemoveRows();
        }
    } else {
        ++total_; // below the window
    }
    emit windowChanged();
}

void DataSetModel::rowRemoved(int row)
{
    if (suspended_)
        return;
    if (row < 0 || row >= total_) {
        reset();
        return;
    }
    QScopedValueRollback busy(updating_, updating_ + 1);
    if (marked_ == row)
        marked_ = -1;
    else if (marked_ > row)
        --marked_;
    const int at = row - base_;
    if (at < 0) {
        --base_;
        --total_;
    } else if (at < rows_) {
        gapRow_ = at;
        gapShift_ = -1;
        beginRemoveRows(QModelIndex(), at, at);
        gapRow_ = -1;
        gapShift_ = 0;
        --rows_;
        --total_;
        endRemoveRows();
        // The row below the window moves up into it.
        if (const int fit = fitRows(); fit > rows_) {
            beginInsertRows(QModelIndex(), rows_, fit - 1);
            rows_ = fit;
            endInsertRows();
        }
    } else {
        --total_;
    }
    emit windowChanged();
}

void DataSetModel::rowChanged(int row)
{
    const int at = rowOfRecord(row);
    if (suspended_ || at < 0 || columns_.isEmpty())
        return;
    QScopedValueRollback busy(updating_, updating_ + 1);
    emit dataChanged(index(at, 0), index(at, int(columns_.size()) - 1));
    emit indicatorChanged(at);
}

void DataSetModel::currentChanged(int row)
{
    QScopedValueRollback busy(updating_, updating_ + 1);
    markRow(row);
}

void DataSetModel::stateChanged()
{
    QScopedValueRollback busy(updating_, updating_ + 1);
    const Table* t = table();
    markRow(t && t->active() ? t->recNo() : -1);
}

void DataSetModel::markRow(int row)
{
    if (suspended_)
        return;
    const int old = rowOfRecord(marked_);
    marked_ = row >= 0 && row < total_ ? row : -1;
    const int now = rowOfRecord(marked_);
    if (old >= 0 && old != now)
        emit indicatorChanged(old);
    if (now >= 0)
        emit indicatorChanged(now);
}

int DataSetModel::tableRow(int row) const
{
    if (row < 0 || row >= rows_)
        return -1;
    if (gapRow_ < 0 || row < gapRow_)
        return base_ + row;
    if (gapShift_ == kAllStale)
        return -1;
    if (gapShift_ > 0)
        return base_ + row + 1;
    return row == gapRow_ ? -1 : base_ + row - 1;
}

int DataSetModel::recordOfRow(int row) const
{
    return row >= 0 && row < rows_ ? base_ + row : -1;
}

int DataSetModel::rowOfRecord(int record) const
{
    return record >= base_ && record < base_ + rows_ ? record - base_ : -1;
}

QString DataSetModel::recordValue(int record, int column) const
{
    // Beyond the rows listed so far the table lists the rest to answer.
    if (record < 0 || column < 0 || column >= columns_.size())
        return QString();
    return cellValue(record, column);
}

QString DataSetModel::cellValue(int row, int column) const
{
    const Table* t = table();
    if (!t || row < 0)
        return QString();
    QString value;
    // A view paints inside Qt's own frames: a table that cannot be read
    // (the file went away) shows empty cells rather than unwinding them,
    // and says why once the painting is over.
    try {
        value = t->value(row, fields_.value(column, -1));
    } catch (...) {
        reportReadFailure(std::current_exception());
    }
    return value;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellValue(tableRow(index.row()), index.column());
    case Qt::TextAlignmentRole: {
        const Qt::Alignment given = columns_[index.column()].alignment & Qt::AlignHorizontal_Mask;
        return int((given ? given : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

void DataSetModel::reportReadFailure(std::exception_ptr error) const
{
    if (readFailureReported_)
        return;
    readFailureReported_ = true;
    // Not from inside the painting: a modal box would paint the view again
    // from within its own paint event.
    const Error report(exceptionMessage(error) + QString::fromLatin1(kReadFailureNote));
    QMetaObject::invokeMethod(
        const_cast<DataSetModel*>(this), [report] { showException(std::make_exception_ptr(report)); },
        Qt::QueuedConnection);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columns_.size())
            return QVariant();
        const GridColumn& column = columns_[section];
        if (role == Qt::DisplayRole)
            return column.title.isEmpty() ? column.field : column.title;
        return QVariant(); // titles stand at the leading edge, as the view lays it out
    }
    if (section < 0 || section >= rows_)
        return QVariant();
    if (role != IndicatorRole)
        return QVariant();
    const Table* t = table();
    if (marked_ < 0 || tableRow(section) != marked_ || !t)
        return int(NoIndicator);
    switch (t->state()) {
    case Table::State::Insert:
        return int(InsertIndicator);
    case Table::State::Edit:
        return int(EditIndicator);
    default:
        return int(CurrentIndicator);
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (fields_.value(index.column(), -1) >= 0)
        result |= Qt::ItemIsEditable;
    return result;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    Table* t = table();
    if (!t || !t->active() || fields_.value(index.column(), -1) < 0)
        return false;
    return guarded([&] { writeValue(index, value.toString()); });
}

bool DataSetModel::isCurrentRecord(int row) const
{
    const Table* t = table();
    return t && t->active() && row >= 0 && tableRow(row) == t->recNo();
}

void DataSetModel::writeValue(const QModelIndex& index, const QString& text)
{
    Table* t = table();
    const int field = fields_.value(index.column(), -1);
    if (!t || !t->active() || field < 0 || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return;
    const int row = tableRow(index.row());
    if (row < 0)
        return;
    if (row != t->recNo()) {
        t->moveTo(row);
        if (row != t->recNo())
            return;
    }
    if (t->value(row, field) == text)
        return;
    if (t->state() == Table::State::Browse)
        t->edit(); // typing into a bound view edits the record by itself
    t->setFieldValue(t->fieldNames().at(field), text);
}

} // namespace platform::ui
