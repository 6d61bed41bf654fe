#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <functional>

#include "platform/db/DataSource.h"
#include "platform/ui/DataSetModel.h"

namespace platform::ui {

// The data-aware grid: the rows a data source's table admits, one column per
// field, with a title row and an indicator column that marks the current
// record (an arrow; an I-beam while it is edited, a star while it is new).
//
// Every grid bound to one data source shows the table's one cursor: moving in
// a grid moves the table, and the table's moves show in every grid at once.
// Typing into a cell edits the current record (the data source's automatic
// edit); the change is written to the file when the row is left. Insert,
// and Down on the last row (or Tab from its last cell), start a new record at
// the end, Ctrl+Delete deletes the current one after
// "Delete record?", Escape gives up a pending edit or new record, and a new
// record left untouched is dropped when the focus leaves the grid. With a
// right-to-left layout the indicator column stands at the right edge, the
// columns follow leftwards, and Left and Right are exchanged.
//
// Tab and Shift+Tab move from cell to cell; Ctrl+Tab and Ctrl+Shift+Tab move
// the focus on to the window's next or previous control. Escape with nothing
// to give up is left to the window. A screen reader reads the columns by
// their titles and the current cell by its value.
//
// Rows have one fixed height, and the grid holds only the rows on screen: its
// model is a window onto the table (DataSetModel.h) that the grid moves as it
// scrolls and as the table's cursor moves, and its vertical scroll bar runs
// over the whole result, its value the top row's place. Nothing in Qt's view
// keeps a structure per row of the table, so a table of ten million rows costs
// what a screenful does. A grid that is hidden (or
// its window) holds no rows and follows no change of them; shown again, it
// takes the table's rows as they are in one go, on the current record, with
// its columns as the user sized them.
//
// In a form description (custom widget class platform::ui::DBGrid, header
// "platform/ui/DBGrid.h") the grid is set up by dynamic properties:
//   "DataSource"          string, "form.component": the data source named
//                         `component` of the window named `form`, found
//                         among the windows that exist when the grid is made
//   "Columns"             string list, one "Field|Title|Width|Alignment" per
//                         column in order; Title empty: the field's name;
//                         Width 0 or empty: the default for the field;
//                         Alignment "left", "right", "center", or empty for
//                         the field's default (mirrored with the layout)
//   "TitleFontFamily", "TitleFontPixelSize", "TitleFontBold"
//                         the font of the title row
//   "FixedColor"          colour of the title row and indicator column
//                         (a value as Colors.h reads it)
// and by the properties every form reads (layoutDirection, "Color" for the
// cells' background, font and "fontPixelSize" for the cells' font).
class DBGrid : public QTableView {
    Q_OBJECT

public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    db::DataSource* dataSource() const;
    void setDataSource(db::DataSource* source);

    // Puts the text of a cell editor still open into the record, as leaving
    // the cell would, and closes the editor. False when the record refused it
    // (the error has been shown): the editor stays open with its text.
    bool submitEditor();

    // Horizontally as Qt's table view does; every row of the window is on
    // screen already.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // The records as a screen reader counts them: how many the grid lists
    // (a new one being typed in included), which of them (0 first) a row of
    // the grid shows, and the row that shows a record (-1: none does, it is
    // not on screen).
    int recordCount() const;
    int recordOfRow(int viewRow) const;
    int rowOfRecord(int record) const;
    // A cell of any record, on screen or not, as the grid shows it.
    QString recordText(int record, int column) const;
    // The rows the grid shows whole: a page for PageUp and PageDown.
    int pageRows() const;
    // A row read out as the grid shows it, each value after its column's
    // title: what a screen reader hears a question is about.
    QString describeRow(int viewRow) const;
    QString describeRecord(int record) const;
    // What a screen reader is told after a delete, `left` records remaining.
    static QString deletedText(int left);
    // True while a cell's editor is open.
    bool isEditing() const { return state() == EditingState; }

    QList<GridColumn> columns() const;
    void setColumns(const QList<GridColumn>& columns);

    QFont titleFont() const;
    void setTitleFont(const QFont& font);
    QColor fixedColor() const;
    void setFixedColor(const QColor& color);

    DataSetModel* dataSetModel() const { return model_; }

    // Ctrl+Tab or Ctrl+Shift+Tab: the keys that take the focus out of a grid.
    static bool leavesGrid(const QKeyEvent* event);
    // Ctrl+Delete: the key that deletes the current record, after a question.
    static bool deletesRecord(const QKeyEvent* event);

    // A column as the "Columns" property gives it; throws nothing, a missing
    // part takes its default.
    static GridColumn parseColumn(const QString& text);

    // The width a column takes when its form gives none: the field's display
    // width in characters of the cells' font, or its title's, the wider.
    int defaultColumnWidth(int column) const;

    static constexpr int kIndicatorWidth = 12;
    // Characters a text field shows; the table file declares no widths.
    static constexpr int kDefaultDisplayChars = 14;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    friend class CellDelegate;

    void bind();
    void setUpRowHeader();
    void scrolled(int value);
    void showRecordsFrom(int base);
    void syncScrollBar();
    void placeCurrent();
    int windowRows() const;
    bool closeEditorBeforeMove();
    void applyProperty(const QByteArray& name);
    void applyRowHeight();
    void applyDirection();
    void applyEmptyAreaColor();
    void applyColumnWidths();
    void followTable();
    void focusChanged(QWidget* old, QWidget* now);
    bool owns(const QWidget* widget) const;
    void startFieldEdit();
    void writeEditorIntoRecord();
    void cancelPending();
    void deleteCurrent();
    void appendAtEnd();
    void reportCurrentCellSoon();
    // Runs a step of the grid's own that may post the pending record, and
    // tells a screen reader when it did, and then `told` if the step went.
    void postingStep(const std::function<void()>& step, const QString& told = QString());
    db::Table* table() const;

    DataSetModel* model_;
    // A grid binds to its data source when it is first shown: binding lists
    // the table's rows, which a grid never yet on screen has no use for, and
    // which over a large table would cost every start-up.
    QPointer<db::DataSource> source_;
    bool bound_ = false;
    QPointer<db::Table> writesInto_; // the table told of the grid's cell editor
    QList<QMetaObject::Connection> links_;
    QList<GridColumn> shownColumns_; // the columns, and their widths, before a reset
    QList<int> columnWidths_;
    int column_ = 0;        // the column the current cell was last in
    bool following_ = false; // the grid is being put where the table is
    int hiddenTop_ = 0;      // the first record on screen when the grid was hidden
    bool geometriesPending_ = false; // headers and scroll bars to lay out once shown
    // The scroll bar is being set by the grid (or by Qt's own layout, which
    // sets it as if the window were the whole table): not the user's scroll.
    bool settingBar_ = false;
    bool focusing_ = false; // Qt's view taking the focus (see focusInEvent)
};

} // namespace platform::ui
