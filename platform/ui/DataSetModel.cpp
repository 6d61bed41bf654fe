#include "platform/ui/DataSetModel.h"

#include "platform/Error.h"
#include "platform/ui/ErrorHandler.h"

#include <QCoreApplication>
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
    const int rows = shown ? t->recordCount() : 0;
    marked_ = shown ? t->recNo() : -1;
    gapRow_ = -1;
    gapShift_ = 0;

    // One reset, also when only the rows change (a filter, the table opened
    // or closed): a view lays a reset out in one pass, while removing and
    // inserting a million rows costs it several times that. A grid keeps
    // its columns as the user sized them when they stay the same.
    gapRow_ = 0;
    gapShift_ = kAllStale;
    readFailureReported_ = false; // the rows listed anew: a read that fails now is news
    if (rows_ >= kManyRows && rows < rows_ / 2) {
        // A view's header drops the sections a reset leaves over one by one,
        // summing their sizes, but all at once when none are left: going to
        // far fewer rows (a search over a large table) goes through none.
        beginResetModel();
        rows_ = 0;
        endResetModel();
    }
    beginResetModel();
    gapRow_ = -1;
    gapShift_ = 0;
    columns_ = columns;
    fields_ = fields;
    rows_ = rows;
    endResetModel();
}

void DataSetModel::rowInserted(int row)
{
    if (suspended_)
        return;
    if (row < 0 || row > rows_) {
        reset(); // not a change this model can follow row by row
        return;
    }
    QScopedValueRollback busy(updating_, updating_ + 1);
    gapRow_ = row;
    gapShift_ = +1;
    beginInsertRows(QModelIndex(), row, row);
    gapRow_ = -1;
    gapShift_ = 0;
    ++rows_;
    if (marked_ >= row)
        ++marked_;
    endInsertRows();
}

void DataSetModel::rowRemoved(int row)
{
    if (suspended_)
        return;
    if (row < 0 || row >= rows_) {
        reset();
        return;
    }
    QScopedValueRollback busy(updating_, updating_ + 1);
    gapRow_ = row;
    gapShift_ = -1;
    beginRemoveRows(QModelIndex(), row, row);
    gapRow_ = -1;
    gapShift_ = 0;
    --rows_;
    if (marked_ == row)
        marked_ = -1;
    else if (marked_ > row)
        --marked_;
    endRemoveRows();
}

void DataSetModel::rowChanged(int row)
{
    if (suspended_ || row < 0 || row >= rows_ || columns_.isEmpty())
        return;
    QScopedValueRollback busy(updating_, updating_ + 1);
    emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
    emit indicatorChanged(row);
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
    const int old = marked_;
    marked_ = row >= 0 && row < rows_ ? row : -1;
    if (old >= 0 && old < rows_ && old != marked_)
        emit indicatorChanged(old);
    if (marked_ >= 0)
        emit indicatorChanged(marked_);
}

int DataSetModel::tableRow(int row) const
{
    if (gapRow_ < 0 || row < gapRow_)
        return row;
    if (gapShift_ == kAllStale)
        return -1;
    if (gapShift_ > 0)
        return row + 1;
    return row == gapRow_ ? -1 : row - 1;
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
    case Qt::EditRole: {
        const Table* t = table();
        const int row = tableRow(index.row());
        if (!t || row < 0)
            return QString();
        QString value;
        // A view paints inside Qt's own frames: a table that cannot be read
        // (the file went away) shows empty cells rather than unwinding them,
        // and says why once the painting is over.
        try {
            value = t->value(row, fields_.value(index.column(), -1));
        } catch (...) {
            reportReadFailure(std::current_exception());
        }
        return value;
    }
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
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QCoreApplication::translate("ErrorHandler", "An unknown error occurred");
    }
    const Error report(message + QString::fromLatin1(kReadFailureNote));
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
    if (section != marked_ || !t)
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
