// The table's edit states: a record begun, edited, posted, given up or
// deleted, and what that does to the rows listed and the cursor. The rows,
// the cursor and the listing itself are Table.cpp's.
#include "platform/db/Table.h"
#include "platform/db/TableEngine.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

#include "platform/Error.h"

#include <algorithm>
#include <string>

namespace platform::db {

void Table::resetBuffer()
{
    buffer_.clear();
    changed_.clear();
    modified_ = false;
}

void Table::checkBrowseMode()
{
    if (state_ != State::Insert && state_ != State::Edit)
        return;
    writePendingValues();
    if (state_ != State::Insert && state_ != State::Edit)
        return;
    if (modified_)
        post();
    else
        cancel();
}

void Table::addPendingValueWriter(QObject* view, std::function<void()> write)
{
    std::erase_if(pendingValueWriters_, [](const PendingValueWriter& w) { return !w.view; });
    pendingValueWriters_.push_back({view, std::move(write)});
}

void Table::writePendingValues()
{
    if (writingPendingValues_)
        return;
    const QScopedValueRollback writing(writingPendingValues_, true);
    const std::vector<PendingValueWriter> writers = pendingValueWriters_; // a writer may add one
    for (const PendingValueWriter& writer : writers)
        if (writer.view)
            writer.write();
}

void Table::append()
{
    requireActive();
    checkBrowseMode();
    requireFileInPlace();
    completeListing(true); // the new record goes after the last of them
    resetBuffer();
    for (int i = 0; i < schema_.columns.size(); ++i)
        buffer_.append(QString());
    changed_.assign(std::size_t(schema_.columns.size()), false);
    const int row = int(rows().size());
    state_ = State::Insert;
    emit rowInserted(row);
    setCurrent(row);
    emit stateChanged(state_);
}

void Table::edit()
{
    requireActive();
    if (state_ == State::Insert || state_ == State::Edit)
        return;
    if (isEmpty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    resetBuffer();
    const std::int64_t rowId = rows()[std::size_t(current_)];
    buffer_ = readRecord(rowId);
    original_ = shownBytes(rowId);
    changed_.assign(std::size_t(schema_.columns.size()), false);
    setState(State::Edit);
}

void Table::setFieldValue(const QString& field, const QString& value)
{
    const int index = fieldIndexOrFail(field);
    if (state_ != State::Insert && state_ != State::Edit)
        fail(QCoreApplication::translate("Table", "Dataset not in edit or insert mode"));
    buffer_[index] = value;
    changed_[std::size_t(index)] = true;
    modified_ = true;
    emit rowChanged(current_);
}

void Table::post()
{
    requireActive();
    if (state_ != State::Insert && state_ != State::Edit)
        return;
    requireFileInPlace();

    std::vector<std::string> columns;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        if (!changed_[i])
            continue;
        columns.push_back(quoteIdentifier(schema_.columns[int(i)]).toStdString());
        values.push_back(buffer_[int(i)].toStdString());
    }

    if (state_ == State::Insert) {
        const std::int64_t rowId = insertRecord(columns, values); // on failure the new record stays pending
        // SQLite hands out the row id of an entry another program deleted
        // last; what was read under it before is not this record.
        records_.forget(rowId);
        guard_.copyLogIntoFile();
        const int deleted = dropDeletedRows();
        listing_.inserted(rowId);
        finishPost(rowId, true);
        reportDeletedRows(deleted);
        return;
    }
    const std::int64_t rowId = rows()[std::size_t(current_)];
    int deleted = 0;
    if (!columns.empty()) {
        updateRecord(rowId, columns, values); // on failure the edit stays pending
        guard_.copyLogIntoFile();
        deleted = dropDeletedRows();
    }
    records_.forget(rowId);
    finishPost(rowId, false);
    reportDeletedRows(deleted);
}

int Table::dropDeletedRows()
{
    // Rows the file no longer holds go from the view now, the pending or
    // edited row moving up with the rows after them.
    const std::vector<std::int64_t> deleted = guard_.deleted();
    for (const std::int64_t id : deleted) {
        records_.forget(id);
        listing_.erased(id);
        const std::ptrdiff_t row = listing_.rows().rowOf(id);
        if (row < 0)
            continue;
        listing_.rows().erase(std::size_t(row));
        if (current_ > int(row))
            --current_;
        emit rowRemoved(int(row));
    }
    if (!deleted.empty())
        placeCursor(current_);
    return int(deleted.size());
}

void Table::reportDeletedRows(int count) const
{
    if (count != 0)
        fail(guard_.deletedReport(count));
}

std::int64_t Table::insertRecord(const std::vector<std::string>& columns, const std::vector<std::string>& values)
{
    const DeleteWatch::Watching watching = guard_.watchDeletes();
    try {
        return records_.insert(columns, values);
    } catch (const std::exception& e) {
        failEngine(e);
    }
}

void Table::updateRecord(std::int64_t rowId, const std::vector<std::string>& columns,
                         const std::vector<std::string>& values)
{
    const DeleteWatch::Watching watching = guard_.watchDeletes();
    try {
        records_.update(rowId, columns, values, original_);
    } catch (const std::exception& e) {
        failEngine(e);
    }
}

void Table::finishPost(std::int64_t rowId, bool inserted)
{
    // The record is in the file now; whatever happens next must not leave it
    // pending, or the next post would store it a second time.
    if (inserted) {
        // Another program deleted the entry listed under this row id, still
        // shown, and SQLite handed the id to ours: that entry's row goes.
        completeListing();
        if (const std::ptrdiff_t gone = listing_.rows().rowOf(rowId); gone >= 0) {
            listing_.rows().erase(std::size_t(gone));
            emit rowRemoved(int(gone));
        }
    }
    const int shownAt = inserted ? int(rows().size()) : current_; // the pending row, or the edited one
    bool visible = true;
    try {
        visible = passesFilter(rowId);
    } catch (const Error&) {
    }
    resetBuffer();
    state_ = State::Browse;
    if (visible && inserted) {
        completeListing();
        const int row = int(listing_.rows().insert(rowId));
        if (row == shownAt) {
            emit rowChanged(row);
        } else {
            emit rowRemoved(shownAt);
            emit rowInserted(row);
        }
        placeCursor(row);
    } else if (visible) {
        emit rowChanged(shownAt);
    } else {
        if (!inserted) {
            completeListing();
            listing_.rows().erase(std::size_t(shownAt));
        }
        emit rowRemoved(shownAt);
        placeCursor(rows().empty() ? -1 : std::min(shownAt, int(rows().size()) - 1));
    }
    emit stateChanged(state_);
}

void Table::cancel()
{
    if (state_ == State::Insert) {
        const int pendingRow = int(rows().size());
        resetBuffer();
        state_ = State::Browse;
        emit rowRemoved(pendingRow);
        placeCursor(rows().empty() ? -1 : int(rows().size()) - 1);
        emit stateChanged(state_);
    } else if (state_ == State::Edit) {
        resetBuffer();
        state_ = State::Browse;
        emit rowChanged(current_);
        emit stateChanged(state_);
    }
}

void Table::remove()
{
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Edit)
        cancel();
    if (isEmpty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    requireFileInPlace();
    const int row = current_;
    completeListing(true); // the cursor moves to a neighbour, which may not be listed yet
    const std::int64_t rowId = rows()[std::size_t(row)];
    // Deleted only if it is still the entry the user saw: another program may
    // have changed it, or deleted it and been handed the same row id again.
    const std::vector<std::optional<std::string>> shown = shownBytes(rowId);
    const bool deleted = engine([&] { return records_.remove(rowId, shown); });
    guard_.copyLogIntoFile();
    if (!deleted) {
        records_.forget(rowId); // show it as it is now
        emit rowChanged(row);
        fail(QCoreApplication::translate("Table",
            "%1: another program changed or deleted this entry since it was shown; "
                            "nothing was deleted")
                 .arg(describeFile(openPath_)));
    }
    records_.forget(rowId);
    listing_.rows().erase(std::size_t(row));
    listing_.erased(rowId);
    emit rowRemoved(row);
    placeCursor(rows().empty() ? -1 : std::min(row, int(rows().size()) - 1));
}

} // namespace platform::db
