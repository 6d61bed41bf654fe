#include "platform/db/Table.h"
#include "platform/db/TableEngine.h"

#include <QCoreApplication>

#include "platform/Error.h"
#include "platform/db/FilterSql.h"
#include "platform/db/SearchIndex.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <string>

namespace platform::db {
Table::Table(QObject* parent) : QObject(parent) {}

Table::~Table()
{
    shut();
}

void Table::setTableName(const QString& name)
{
    requireClosed();
    tableName_ = name;
}

void Table::setFileWording(const FileWording& wording)
{
    requireClosed();
    wording_ = wording;
}

void Table::setListingField(const QString& field)
{
    requireClosed();
    listingField_ = field;
}

void Table::setListingLimits(const RowListing::Limits& limits)
{
    requireClosed();
    listing_.setLimits(limits);
}

QString Table::filePath() const
{
    return QDir::current().absoluteFilePath(tableName_);
}

void Table::fail(const QString& message) const
{
    if (objectName().isEmpty())
        throw Error(message);
    throw Error(objectName() + QStringLiteral(": ") + message);
}

void Table::failEngine(const std::exception& error) const
{
    if (const auto* engine = dynamic_cast<const SQLite::Exception*>(&error))
        fail(describeEngineError(*engine, openPath_, wording_));
    if (const auto* own = dynamic_cast<const Error*>(&error))
        fail(own->message());
    fail(QString::fromLocal8Bit(error.what()));
}

sqlite3* Table::handle() const
{
    return db_->getHandle();
}

void Table::shut()
{
    guard_.stop();
    listing_.stop();
    where_.reset();
    records_.detach();
    statements_.clear();
    db_.reset();
}

void Table::requireClosed() const
{
    if (active())
        fail(QCoreApplication::translate("Table", "Cannot perform this operation on an open dataset"));
}

void Table::requireActive() const
{
    if (!active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Table::open()
{
    if (active())
        return;
    const QString path = filePath();
    TableSchema schema;
    std::unique_ptr<SQLite::Database> db;
    // Watched from before the file is opened: whatever is done to its path
    // later is seen (checkFileInPlace).
    guard_.watch(path);
    try {
        db = openTableFile(path, QFileInfo(tableName_).completeBaseName(), schema, wording_);
    } catch (const Error& e) {
        guard_.stop();
        fail(e.message());
    }
    db_ = std::move(db);
    schema_ = schema;
    openPath_ = path;
    try {
        prepare();
        // The rest of the rows is listed once a view asks how many are listed.
        listRows(false);
        records_.noteVersion();
    } catch (const std::exception& e) {
        shut();
        if (dynamic_cast<const Error*>(&e))
            throw;
        failEngine(e);
    }
    records_.clear();
    current_ = rows().empty() ? -1 : 0;
    state_ = State::Browse;
    emit rowsReset();
    emit currentChanged(current_);
    emit stateChanged(state_);
}

void Table::prepare()
{
    statements_.attach(handle());
    // A record gone from the file (another program deleted it) is shown
    // empty, until the whole table is listed again.
    records_.attach(statements_, schema_, openPath_, [this] { listing_.gone(); });
    const QString table = quoteIdentifier(schema_.table);
    // A stale index may not hold every row (a partial one), and one that is
    // missing cannot be named: the table itself is read then.
    listing_.start(
        statements_, table.toStdString(),
        [this] {
            if (listingField_.isEmpty() || searchIndexState(*db_, schema_.table, listingField_) != IndexState::Current)
                return std::string();
            return quoteIdentifier(searchIndexName(schema_.table, listingField_)).toStdString();
        },
        openPath_.toStdString());
    listing_.onListed([this](bool same) { noteListed(same); });
    listing_.onReplace(
        [this](RowIdList&& rows, const RowListing::Changes* changes) { takeCheckedRows(std::move(rows), changes); });
    guard_.attach(handle(), statements_, schema_.table.toStdString()); // opened by its path just now
}

void Table::close()
{
    if (!active())
        return;
    shut();
    records_.clear();
    resetBuffer();
    current_ = -1;
    state_ = State::Inactive;
    emit rowsReset();
    emit currentChanged(current_);
    emit stateChanged(state_);
}

int Table::fieldIndex(const QString& name) const
{
    for (int i = 0; i < schema_.columns.size(); ++i)
        if (schema_.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Table::fieldIndexOrFail(const QString& field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

BoundCondition Table::whereSql(const FilterCondition& condition) const
{
    return conditionSql(condition, schema_.columns[fieldIndexOrFail(condition.field)]);
}

const BoundCondition* Table::activeWhere() const
{
    if (!filtered_ || !condition_)
        return nullptr;
    if (!where_)
        where_ = whereSql(*condition_);
    return &*where_;
}

bool Table::listRows(bool restBehind)
{
    const BoundCondition* where = activeWhere();
    return engine([&] { return listing_.list(where, restBehind); });
}

const RowIdList& Table::allRows(bool raise) const
{
    return engine([&]() -> const RowIdList& { return listing_.all(raise); });
}

const RowIdList& Table::completeListing(bool raise)
{
    const RowIdList& all = allRows(raise);
    announceListed();
    return all;
}

void Table::noteListed(bool same) const
{
    listedUnannounced_ = true;
    resetUnannounced_ = resetUnannounced_ || !same;
    if (announcePosted_)
        return;
    // Views may ask from inside their own layout or paint, where a signal
    // that makes them insert rows must not arrive: told from the event loop.
    announcePosted_ = true;
    auto* self = const_cast<Table*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->announcePosted_ = false;
            self->announceListed();
        },
        Qt::QueuedConnection);
}

void Table::announceListed()
{
    if (!listedUnannounced_)
        return;
    listedUnannounced_ = false;
    if (std::exchange(resetUnannounced_, false)) {
        emit rowsReset();
        emit currentChanged(current_);
        return;
    }
    emit rowsListed();
}

bool Table::passesFilter(std::int64_t rowId) const
{
    const BoundCondition* where = activeWhere();
    if (!where)
        return true;
    return engine([&] { return records_.passes(rowId, *where); });
}

std::vector<std::optional<std::string>> Table::shownBytes(std::int64_t rowId) const
{
    return engine([&] { return records_.storedBytes(rowId); });
}

void Table::relist()
{
    const bool otherRows = listRows();
    const bool otherValues = records_.forgetIfChanged();
    const int first = rows().empty() ? -1 : 0;
    if (!otherRows && !otherValues) {
        // The same rows with the same values: views have nothing to redo.
        setCurrent(first);
        return;
    }
    current_ = first;
    emit rowsReset();
    emit currentChanged(current_);
}

void Table::takeCheckedRows(RowIdList&& fresh, const RowListing::Changes* changes)
{
    // The rows of the file at our path, which may be another file by now:
    // then the next command opens that one (requireFileInPlace).
    if (guard_.place() != FileGuard::Place::InPlace)
        return;
    RowIdList& shown = listing_.rows();
    const bool onRecord = current_ >= 0 && current_ < int(shown.size());
    const std::int64_t at = onRecord ? shown[std::size_t(current_)] : 0;
    if (changes && state_ == State::Browse && shown.size() + changes->come.size() == changes->count + changes->gone.size()) {
        // A few rows gone and come: told one by one, which views take for
        // far less than a reset of every row.
        for (const std::int64_t id : changes->gone)
            if (const std::ptrdiff_t row = shown.rowOf(id); row >= 0) {
                shown.erase(std::size_t(row));
                emit rowRemoved(int(row));
            }
        for (const std::int64_t id : changes->come)
            if (shown.rowOf(id) < 0)
                emit rowInserted(int(shown.insert(id)));
        int row = -1;
        if (const std::ptrdiff_t found = onRecord ? shown.rowOf(at) : -1; found >= 0)
            row = int(found);
        else if (!shown.empty())
            row = std::clamp(current_, 0, int(shown.size()) - 1);
        current_ = row;
        if (records_.forgetIfChanged())
            emit rowsReset();
        emit currentChanged(current_);
        return;
    }
    if (changes)
        fresh = changes->rows();
    // The record being edited keeps a row, gone or not, until its save says
    // what became of it.
    if (onRecord && state_ == State::Edit && fresh.rowOf(at) < 0)
        fresh.insert(at);
    int row = -1;
    if (state_ == State::Insert)
        row = int(fresh.size()); // the new record, after the rest
    else if (const std::ptrdiff_t found = onRecord ? fresh.rowOf(at) : -1; found >= 0)
        row = int(found);
    else if (!fresh.empty())
        row = std::clamp(current_, 0, int(fresh.size()) - 1);
    shown = std::move(fresh);
    records_.forgetIfChanged();
    current_ = row;
    emit rowsReset();
    emit currentChanged(current_);
}

QStringList Table::readRecord(std::int64_t rowId) const
{
    return engine([&] { return records_.values(rowId); });
}

int Table::recordCount() const
{
    return int(allRows().size()) + (state_ == State::Insert ? 1 : 0);
}

int Table::listedCount() const
{
    listing_.listRestBehind();
    return int(rows().size()) + (state_ == State::Insert ? 1 : 0);
}

QString Table::value(int row, int field) const
{
    if (field < 0 || field >= schema_.columns.size() || row < 0)
        return QString();
    if (isPendingRow(row) || (state_ == State::Edit && row == current_))
        return buffer_.value(field);
    if (row >= int(rows().size()) && (!listing_.partial() || row >= int(allRows().size())))
        return QString();
    const std::int64_t rowId = rows()[std::size_t(row)];
    if (auto kept = records_.kept(rowId, field))
        return std::move(*kept);
    engine([&] { records_.readAhead(rows(), std::size_t(row)); });
    if (auto kept = records_.kept(rowId, field))
        return std::move(*kept);
    return readRecord(rowId).value(field);
}

QString Table::fieldValue(const QString& field) const
{
    const int index = fieldIndexOrFail(field);
    return current_ < 0 ? QString() : value(current_, index);
}

bool Table::isEmpty() const
{
    return !active() || current_ < 0;
}

void Table::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state_);
}

void Table::setCurrent(int row)
{
    if (current_ == row)
        return;
    current_ = row;
    emit currentChanged(current_);
}

void Table::placeCursor(int row)
{
    // Announced even when the index stays: the record under it may be another.
    current_ = row;
    emit currentChanged(current_);
}

void Table::moveTo(int row)
{
    if (!active())
        return;
    if (row == current_)
        return;
    checkBrowseMode();
    completeListing();
    const int count = recordCount();
    setCurrent(count == 0 ? -1 : std::clamp(row, 0, count - 1));
}

void Table::requireFileInPlace()
{
    if (!guard_.inPlace())
        takeFileThereNow();
}

void Table::checkFileInPlace()
{
    if (!guard_.inPlaceForRead())
        takeFileThereNow();
}

void Table::takeFileThereNow()
{
    // Whatever was written now would go into a file that is gone from its
    // place (or into its write-ahead log beside the file moved in, where the
    // next program to open that one would take it for its own). Nothing is
    // written: the log left behind is emptied, the file is let go of, so that
    // its rows are no longer shown, and the file there now is opened in its
    // stead when there is one.
    QString message = QCoreApplication::translate("Table",
        "%1 was moved or deleted while the program was running; nothing was written to it")
                          .arg(QFileInfo(tableName_).fileName());
    engine([&] { guard_.emptyLeftLog(); });
    close();
    try {
        open();
        message += QCoreApplication::translate("Table",
            ", and %1 shown now is the one there now").arg(wording_.contents);
    } catch (const Error& e) {
        QString why = e.message();
        if (!objectName().isEmpty() && why.startsWith(objectName() + QStringLiteral(": ")))
            why = why.mid(objectName().size() + 2);
        message += QStringLiteral(". ") + why;
    }
    fail(message);
}

void Table::setFilter(const QString& expression)
{
    if (active())
        checkBrowseMode();
    if (expression != filter_) { // the same text parses the same
        std::optional<FilterCondition> condition;
        if (!expression.trimmed().isEmpty()) {
            try {
                condition = parseFilterExpression(expression);
            } catch (const Error& e) {
                fail(e.message());
            }
        }
        filter_ = expression;
        condition_ = std::move(condition);
        where_.reset();
    }
    if (active() && filtered_) {
        checkFileInPlace();
        relist();
    }
}

void Table::setFiltered(bool on)
{
    if (!active()) {
        filtered_ = on;
        return;
    }
    checkBrowseMode();
    checkFileInPlace(); // before the flag changes: a table opened again lists by the flag it has
    if (on != filtered_) {
        filtered_ = on;
        try {
            relist();
        } catch (...) {
            filtered_ = !on;
            throw;
        }
        return; // relist put the cursor on the first record
    }
    // Nothing listed again, unless another program wrote to the file: then
    // its new rows are added (and a delete lists every row again).
    if (listing_.othersWrote()) {
        relist();
        return;
    }
    setCurrent(rows().empty() ? -1 : 0);
}

} // namespace platform::db
