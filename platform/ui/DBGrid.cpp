#include "platform/ui/DBGrid.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/Colors.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/GridAccessible.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace platform::ui {

using db::DataSource;
using db::Table;

// The fixed cells, the title row and the indicator column: flat in their
// colour with a line between them, as the cells are, and the title in the
// section; the style's header buttons would shade the colour the form gives.
class FixedCells : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        painter->save();
        painter->setClipRect(rect);
        painter->fillRect(rect, palette().color(QPalette::Button));
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        const QColor line = QColor::fromRgba(
            static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
        painter->setPen(line.isValid() ? line : palette().color(QPalette::Mid));
        // The lines a cell has: the bottom edge, and the trailing edge, which
        // meets the next title or, in the indicator column, the cells.
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (isRightToLeft())
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
        else
            painter->drawLine(rect.topRight(), rect.bottomRight());
        if (model() && orientation() == Qt::Horizontal) {
            option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
            option.textAlignment = defaultAlignment();
            option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::ButtonText));
            painter->setFont(font());
            style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
        }
        painter->restore();
    }
};

// The indicator column: one narrow fixed section per row, the current one
// marked.
class IndicatorHeader : public FixedCells {
public:
    explicit IndicatorHeader(QWidget* parent) : FixedCells(Qt::Vertical, parent) {}

    QSize sizeHint() const override { return QSize(DBGrid::kIndicatorWidth, defaultSectionSize()); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        FixedCells::paintSection(painter, rect, logicalIndex);
        if (!model())
            return;
        const int mark = model()->headerData(logicalIndex, Qt::Vertical, DataSetModel::IndicatorRole).toInt();
        if (mark == DataSetModel::NoIndicator)
            return;
        painter->save();
        // The style leaves the painter clipped to nothing after a section.
        painter->setClipRect(rect);
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::ButtonText);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(ink);
        const QPointF c = QRectF(rect).center();
        const qreal h = qMin(rect.height(), rect.width()) / 2.0 - 1.5;
        switch (mark) {
        case DataSetModel::CurrentIndicator: {
            // Pointing at the row, whichever side the column stands on.
            const qreal dir = isRightToLeft() ? -1 : 1;
            QPainterPath arrow;
            arrow.moveTo(c.x() - dir * h / 2, c.y() - h);
            arrow.lineTo(c.x() + dir * h / 2, c.y());
            arrow.lineTo(c.x() - dir * h / 2, c.y() + h);
            arrow.closeSubpath();
            painter->drawPath(arrow);
            break;
        }
        case DataSetModel::EditIndicator: {
            const qreal w = h / 2;
            painter->setBrush(Qt::NoBrush);
            painter->drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
            painter->drawLine(QPointF(c.x() - w, c.y() - h), QPointF(c.x() + w, c.y() - h));
            painter->drawLine(QPointF(c.x() - w, c.y() + h), QPointF(c.x() + w, c.y() + h));
            break;
        }
        case DataSetModel::InsertIndicator: {
            painter->setBrush(Qt::NoBrush);
            for (int i = 0; i < 3; ++i) {
                const qreal a = i * 3.14159265358979 / 3;
                const QPointF d(std::sin(a) * h * 0.8, std::cos(a) * h * 0.8);
                painter->drawLine(c - d, c + d);
            }
            break;
        }
        default:
            break;
        }
        painter->restore();
    }
};

// Paints the current cell as marked while the grid has the focus, and opens
// plain line editors that put the record into edit state on the first change.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The editor is made holding the cell's value, all of it selected,
        // so that its caret never moves before it has the focus (setting the
        // text would move it): a screen reader that sees an editor's caret
        // move follows it there at once, and then says nothing of the editor
        // (not its name, the column's title) as it takes the focus.
        auto* editor = new QLineEdit(index.data(Qt::EditRole).toString(), parent);
        if (!editor->text().isEmpty())
            editor->selectAll();
        editor->setFrame(false);
        // A cell's whole value, however long: Qt's default limit would cut it
        // at 32,767 characters, and the cut value would be posted. Setting it
        // sets the text again; an empty editor has no selection to keep its
        // caret still then, so it takes the limit once it has the focus.
        if (editor->hasSelectedText())
            editor->setMaxLength(std::numeric_limits<int>::max());
        else
            QMetaObject::invokeMethod(
                editor, [editor] { editor->setMaxLength(std::numeric_limits<int>::max()); }, Qt::QueuedConnection);
        // Where the cell shows its text, whatever script is typed (a line
        // edit would otherwise follow its text's direction).
        const auto cell = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        editor->setAlignment(QStyle::visualAlignment(grid_->layoutDirection(), cell) | Qt::AlignAbsolute);
        // A screen reader reads the editor as the cell it stands in: by its
        // column's title, with the value being typed.
        editor->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
        QObject::connect(editor, &QLineEdit::textEdited, grid_, [grid = grid_] { grid->startFieldEdit(); });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The editor already holds the value it was made with.
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->text() == index.data(Qt::EditRole).toString())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index == grid_->currentIndex() && grid_->owns(QApplication::focusWidget()))
            option->state |= QStyle::State_Selected;
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && DBGrid::leavesGrid(static_cast<QKeyEvent*>(event)))
            return false; // for the grid, which moves the focus on; leaving commits the editor
        if (event->type() == QEvent::KeyPress && DBGrid::deletesRecord(static_cast<QKeyEvent*>(event))) {
            // The grid's delete, not the line editor's word delete. The
            // editor's text is given up first: the question takes the focus,
            // which would otherwise put the text into the record.
            if (auto* editor = qobject_cast<QWidget*>(object))
                grid_->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            grid_->setFocus();
            grid_->deleteCurrent();
            return true;
        }
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return QStyledItemDelegate::eventFilter(object, event);
        // The first Escape takes back what was typed into the cell; with
        // nothing typed, it gives up the record's pending edit as well.
        const auto* editor = qobject_cast<QLineEdit*>(object);
        const bool typed = editor && editor->isModified();
        const bool handled = QStyledItemDelegate::eventFilter(object, event);
        if (!typed)
            grid_->cancelPending();
        return handled;
    }

private:
    DBGrid* grid_;
};

namespace {

DataSource* findDataSource(const QString& path)
{
    const QString form = path.section(u'.', 0, 0);
    const QString component = path.section(u'.', 1);
    // A window's object is named as its class, "T" and the window's name.
    const QString className = QStringLiteral("T") + form;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QString& name : {form, className}) {
        for (QWidget* window : windows) {
            if (window->objectName() != name)
                continue;
            if (auto* source = window->findChild<DataSource*>(component))
                return source;
        }
    }
    return nullptr;
}

Qt::Alignment alignmentFromText(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"left")
        return Qt::AlignLeft;
    if (t == u"right")
        return Qt::AlignRight;
    if (t == u"center" || t == u"centre")
        return Qt::AlignHCenter;
    return {};
}

} // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(this))
{
    installAccessibleInterfaces();
    setHorizontalHeader(new FixedCells(Qt::Horizontal, this));
    setVerticalHeader(new IndicatorHeader(this));
    setModel(model_);
    setItemDelegate(new CellDelegate(this));

    // The current cell is the only mark; it follows the table's cursor.
    setSelectionMode(NoSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    setUpRowHeader();

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setHighlightSections(false);
    titles->setSectionsMovable(false);
    titles->setSectionsClickable(false);

    // Columns the user sized keep their widths while only the rows change.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        headerRows_ = qMax(headerRows_, verticalHeader()->count());
        shownColumns_ = model_->columns();
        columnWidths_.clear();
        for (int i = 0; i < horizontalHeader()->count(); ++i)
            columnWidths_.append(horizontalHeader()->sectionSize(i));
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        releaseRowHeaderSoon();
        if (shownColumns_.isEmpty() || shownColumns_ != model_->columns() ||
            columnWidths_.size() != horizontalHeader()->count()) {
            applyColumnWidths();
            return;
        }
        for (int i = 0; i < columnWidths_.size(); ++i)
            horizontalHeader()->resizeSection(i, columnWidths_[i]);
    });
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::focusChanged);
    // Rows listed anew or gone under a grid that keeps the focus: the cell
    // now marked is the one a screen reader is on.
    connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::reportCurrentCellSoon);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &DBGrid::reportCurrentCellSoon);
    applyRowHeight();
    applyDirection();
    applyEmptyAreaColor();
}

DBGrid::~DBGrid() = default;

void DBGrid::setUpRowHeader()
{
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setHighlightSections(false);
    // A click in the indicator column moves to that row and keeps the column.
    // QTableView connects the row header's press to selecting the row and its
    // drag (sectionEntered) to a private slot that selects each row entered,
    // both putting the cursor in the first column; every connection of those
    // two signals to this view is dropped, by signal, before ours is made.
    rows->setSectionsClickable(true);
    disconnect(rows, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(rows, &QHeaderView::sectionEntered, this, nullptr);
    connect(rows, &QHeaderView::sectionPressed, this, [this](int row) {
        setCurrentIndex(model_->index(row, qBound(0, column_, model_->columnCount() - 1)));
    });
    // Only the section whose mark changed is repainted (see indicatorChanged).
    connect(model_, &DataSetModel::indicatorChanged, rows,
            [rows](int row) { rows->headerDataChanged(Qt::Vertical, row, row); });
}

bool DBGrid::rowHeaderWorthReleasing()
{
    const int rows = model_->rowCount();
    if (headerRows_ < kRowsWorthReleasing || rows > headerRows_ / 4) {
        headerRows_ = qMax(headerRows_, rows);
        return false;
    }
    return true;
}

void DBGrid::releaseRowHeaderSoon()
{
    // Qt's header keeps a record per row (8 bytes) and keeps their room when
    // the rows shrink, until it goes: a million rows cost a grid 8 MB while it
    // shows a search's fifty, or nothing at all while hidden. After a reset to
    // far fewer rows the grid takes a new header, set up as the old one was;
    // from the event loop, as a reset may come while the window is being
    // destroyed (the grid hidden on the way), when no widget may be made.
    // Only a grid reset while hidden: one on screen that shrank (a search)
    // mostly grows back soon (the list command), and a new header's room for
    // a million rows is then taken afresh, page by page, which cost the list
    // after a search milliseconds for a fraction of a megabyte at the window
    // benchmark's peak.
    if (releasePending_ || isVisible() || !rowHeaderWorthReleasing())
        return;
    releasePending_ = true;
    QMetaObject::invokeMethod(this, &DBGrid::releaseRowHeader, Qt::QueuedConnection);
}

void DBGrid::releaseRowHeader()
{
    releasePending_ = false;
    if (!rowHeaderWorthReleasing())
        return;
    const int rows = model_->rowCount();
    QHeaderView* old = verticalHeader();
    const QPalette palette = old->palette();
    const int height = old->defaultSectionSize();
    const bool hidden = old->isHidden();
    auto* fresh = new IndicatorHeader(this);
    fresh->setPalette(palette);
    fresh->setDefaultSectionSize(height);
    setVerticalHeader(fresh); // deletes the old one
    setUpRowHeader();
    fresh->setHidden(hidden);
    headerRows_ = rows;
    updateGeometries();
}

DataSource* DBGrid::dataSource() const
{
    return source_;
}

void DBGrid::setDataSource(DataSource* source)
{
    source_ = source;
    if (bound_ || isVisible())
        bind();
}

void DBGrid::updateGeometries()
{
    // A grid off screen lays out its headers and scroll bars once shown: Qt
    // measures every column title's text each time, and a form setting a
    // grid's columns, fonts and row height asks a dozen times, at start-up,
    // for grids in hidden windows.
    if (!isVisible()) {
        geometriesPending_ = true;
        return;
    }
    geometriesPending_ = false;
    QTableView::updateGeometries();
}

void DBGrid::showEvent(QShowEvent* event)
{
    if (geometriesPending_)
        updateGeometries();
    if (!bound_) {
        bind();
    } else if (model_->suspended()) {
        model_->setSuspended(false);
        verticalScrollBar()->setValue(hiddenTop_);
        followTable(); // scrolls only when the current row is not on screen
    }
    QTableView::showEvent(event);
}

void DBGrid::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    // A cell editor losing the focus as its window goes has put its text into
    // the record by now; one still open would go with the rows, text and all.
    if (!bound_ || state() == EditingState)
        return;
    hiddenTop_ = verticalScrollBar()->value();
    model_->setSuspended(true);
}

void DBGrid::bind()
{
    bound_ = true;
    DataSource* source = source_;
    for (const auto& link : std::as_const(links_))
        disconnect(link);
    links_.clear();
    model_->setDataSource(source);
    if (Table* t = table(); t && t != writesInto_) {
        // A command that posts or gives up the record (the list command, a
        // search, a save) takes what the cell's editor holds first: the
        // editor keeps the keyboard while another window's menu is clicked.
        writesInto_ = t;
        t->addPendingValueWriter(this, [this] { writeEditorIntoRecord(); });
    }
    if (source) {
        // After the model's own links, so the rows are in place when the grid
        // puts its current cell on them.
        links_ << connect(source, &DataSource::currentChanged, this, &DBGrid::followTable)
               << connect(source, &DataSource::rowsReset, this, &DBGrid::followTable)
               << connect(source, &DataSource::stateChanged, this, &DBGrid::followTable)
               << connect(source, &DataSource::dataSetChanged, this, &DBGrid::followTable);
    }
    followTable();
}

Table* DBGrid::table() const
{
    return model_->table();
}

QList<GridColumn> DBGrid::columns() const
{
    return model_->columns();
}

void DBGrid::setColumns(const QList<GridColumn>& columns)
{
    model_->setColumns(columns);
    followTable();
}

QFont DBGrid::titleFont() const
{
    return horizontalHeader()->font();
}

void DBGrid::setTitleFont(const QFont& font)
{
    horizontalHeader()->setFont(font);
    applyColumnWidths();
}

QColor DBGrid::fixedColor() const
{
    return horizontalHeader()->palette().color(QPalette::Button);
}

void DBGrid::setFixedColor(const QColor& color)
{
    QList<QWidget*> fixed{horizontalHeader(), verticalHeader()};
    // The corner where the title row meets the indicator column.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        fixed.append(corner);
    for (QWidget* widget : fixed) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Button, color);
        widget->setPalette(palette);
    }
}

GridColumn DBGrid::parseColumn(const QString& text)
{
    const QStringList parts = text.split(u'|');
    GridColumn column;
    column.field = parts.value(0).trimmed();
    column.title = parts.value(1);
    column.width = qMax(0, parts.value(2).trimmed().toInt());
    column.alignment = alignmentFromText(parts.value(3));
    return column;
}

int DBGrid::defaultColumnWidth(int column) const
{
    const QFontMetrics cells(font());
    int width = kDefaultDisplayChars * cells.horizontalAdvance(u'0') + 4;
    const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QFontMetrics titles(titleFont());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    return qMax(width, titles.horizontalAdvance(title) + 2 * margin + 4);
}

bool DBGrid::event(QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange)
        applyProperty(static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName());
    return QTableView::event(event);
}

bool DBGrid::viewportEvent(QEvent* event)
{
    // A cell too narrow for its value (a long number, an address) shows the
    // whole of it as a tooltip; a cell that shows all of it shows none.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
        const QRect cell = visualRect(index);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = cell;
        option.text = text;
        option.features |= QStyleOptionViewItem::HasDisplay;
        const int room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).width();
        if (!text.isEmpty() && option.fontMetrics.horizontalAdvance(text) > room)
            QToolTip::showText(help->globalPos(), text, viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void DBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyRowHeight();
        applyColumnWidths();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        applyDirection();
    } else if (event->type() == QEvent::PaletteChange) {
        applyEmptyAreaColor();
    }
}

void DBGrid::applyDirection()
{
    // Titles stand at the leading edge: the header does not mirror an
    // alignment by itself as the cells do.
    horizontalHeader()->setDefaultAlignment((isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void DBGrid::applyEmptyAreaColor()
{
    // Past the last column and below the last row the grid shows its own
    // colour, not the window's.
    const QColor base = palette().color(QPalette::Base);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        QPalette p = header->palette();
        if (p.color(QPalette::Window) == base)
            continue;
        p.setColor(QPalette::Window, base);
        header->setPalette(p);
    }
}

void DBGrid::applyProperty(const QByteArray& name)
{
    const QVariant value = property(name.constData());
    if (!value.isValid())
        return;
    if (name == "DataSource") {
        const QString path = value.toString();
        DataSource* source = findDataSource(path);
        if (!source)
            qFatal("%s: its DataSource \"%s\" names no data source of an existing window",
                   qPrintable(objectName()), qPrintable(path));
        setDataSource(source);
    } else if (name == "Columns") {
        const QStringList texts =
            value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList{value.toString()};
        QList<GridColumn> columns;
        for (const QString& text : texts)
            columns.append(parseColumn(text));
        setColumns(columns);
    } else if (name == "TitleFontFamily" || name == "TitleFontPixelSize" || name == "TitleFontBold") {
        QFont font = titleFont();
        if (name == "TitleFontFamily")
            font.setFamilies({value.toString()});
        else if (name == "TitleFontPixelSize")
            font.setPixelSize(value.toInt());
        else
            font.setBold(value.toBool());
        setTitleFont(font);
    } else if (name == "FixedColor") {
        const QColor color = colorFromValue(value);
        if (color.isValid())
            setFixedColor(color);
    }
}

void DBGrid::applyRowHeight()
{
    // One height for every row, so no row is ever measured.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void DBGrid::applyColumnWidths()
{
    const QList<GridColumn> shown = model_->columns();
    QHeaderView* titles = horizontalHeader();
    for (int i = 0; i < shown.size() && i < titles->count(); ++i)
        titles->resizeSection(i, shown[i].width > 0 ? shown[i].width : defaultColumnWidth(i));
}

void DBGrid::followTable()
{
    if (following_)
        return;
    QScopedValueRollback busy(following_, true);
    const Table* t = table();
    const int row = t && t->active() ? t->recNo() : -1;
    const QModelIndex current = currentIndex();
    if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) {
        if (current.isValid())
            selectionModel()->clearCurrentIndex();
        return;
    }
    const int column = current.isValid() ? current.column() : qBound(0, column_, model_->columnCount() - 1);
    const QModelIndex target = model_->index(row, column);
    if (target != current) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        scrollTo(target);
    }
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The item view's own handling commits an open editor into the record
    // it belongs to. The table view's, which it passes over, would also tell
    // assistive technology that the new cell took the focus even when the
    // mark moves in a grid the user is not in (a search from its box, a
    // move made in another window): a screen reader would leave the control
    // the user is in. The grid reports its cell itself, when it has the focus.
    QAbstractItemView::currentChanged(current, previous);
    reportCurrentCell(this);
    if (current.isValid())
        column_ = current.column();
    if (following_ || model_->updating() || !current.isValid())
        return;
    Table* t = table();
    if (!t || !t->active() || current.row() == t->recNo())
        return;
    // Leaving a row writes its pending change; when that fails the grid
    // stays on it.
    postingStep([&] { t->moveTo(current.row()); });
    followTable();
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    Table* t = table();
    if (!t || !t->active())
        return false;
    // A key typed into a cell starts the editor with that key, which changes
    // the record at once: it goes into edit state first, and where the table
    // refuses (the file damaged, say) no editor is started. An error box
    // shown from inside an open editor's key press would take the focus from
    // it, and the view would delete the editor under its own key press.
    if (trigger == AnyKeyPressed && t->state() == Table::State::Browse && !guarded([t] { t->edit(); }))
        return false;
    return QTableView::edit(index, trigger, event);
}

bool DBGrid::submitEditor()
{
    const QModelIndex index = currentIndex();
    auto* editor = state() == EditingState ? qobject_cast<QLineEdit*>(indexWidget(index)) : nullptr;
    if (!editor)
        return true;
    if (!model_->setData(index, editor->text(), Qt::EditRole))
        return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::writeEditorIntoRecord()
{
    const QModelIndex index = currentIndex();
    auto* editor = state() == EditingState ? qobject_cast<QLineEdit*>(indexWidget(index)) : nullptr;
    if (!editor || !model_->isCurrentRecord(index.row()) || model_->table() != writesInto_)
        return;
    model_->writeValue(index, editor->text());
}

void DBGrid::startFieldEdit()
{
    Table* t = table();
    if (!t || !t->active() || t->state() != Table::State::Browse)
        return;
    try {
        t->edit();
    } catch (...) {
        // Called from the editor's own key press: the editor is closed, its
        // text given up, and the error shown once that press is over (see
        // edit()).
        QMetaObject::invokeMethod(
            this,
            [this, error = std::current_exception()] {
                if (QWidget* editor = indexWidget(currentIndex()))
                    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                showException(error);
            },
            Qt::QueuedConnection);
    }
}

void DBGrid::cancelPending()
{
    Table* t = table();
    if (t && t->active() && (t->state() == Table::State::Insert || t->state() == Table::State::Edit))
        guarded([t] { t->cancel(); });
}

void DBGrid::deleteCurrent()
{
    Table* t = table();
    if (!t || t->isEmpty())
        return;
    if (!MessageBox::confirm(QStringLiteral("Delete record?"), describeRow(currentIndex().row())))
        return;
    if (guarded([t] { t->remove(); }))
        announce(this, deletedText(t->isEmpty() ? 0 : t->recordCount()));
}

QString DBGrid::deletedText(int left)
{
    // One and many apart in the English; the catalogue gives each its words.
    if (left == 0)
        return QCoreApplication::translate("Announcer", "Record deleted; the grid is empty");
    return left == 1 ? QCoreApplication::translate("Announcer", "Record deleted; 1 record left")
                     : QCoreApplication::translate("Announcer", "Record deleted; %1 records left").arg(left);
}

void DBGrid::appendAtEnd()
{
    // A new row shows nothing a screen reader could read out, so it is told
    // of the row itself (after the save of the one left, where there was one).
    Table* t = table();
    if (t && t->active())
        postingStep([t] { t->append(); },
                    QCoreApplication::translate("Announcer", "New record"));
}

void DBGrid::postingStep(const std::function<void()>& step, const QString& told)
{
    Table* t = table();
    const auto pending = [t] { return t && t->active() && t->state() != Table::State::Browse && t->modified(); };
    const bool before = pending();
    if (!guarded(step))
        return;
    QStringList said;
    if (before && !pending())
        said << QCoreApplication::translate("Announcer", "Saved");
    if (!told.isEmpty())
        said << told;
    // One announcement: a second one at once would take the first one's place.
    if (!said.isEmpty())
        announce(this, said.join(QCoreApplication::translate("Announcer", "; ", "between two things told at once")));
}

int DBGrid::recordCount() const
{
    // The grid lists every record the table admits, one row each.
    return model_->rowCount();
}

int DBGrid::recordOfRow(int viewRow) const
{
    return viewRow >= 0 && viewRow < model_->rowCount() ? viewRow : -1;
}

int DBGrid::rowOfRecord(int record) const
{
    return record >= 0 && record < model_->rowCount() ? record : -1;
}

QString DBGrid::describeRow(int viewRow) const
{
    QStringList parts;
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString value = model_->index(viewRow, column).data(Qt::DisplayRole).toString();
        parts << model_->headerData(column, Qt::Horizontal).toString() + u' ' + value;
    }
    return parts.join(QStringLiteral("، "));
}

void DBGrid::reportCurrentCellSoon()
{
    // After Qt's own report of the grid taking the focus, which names the
    // table and not the cell.
    if (hasFocus())
        QMetaObject::invokeMethod(this, [this] { reportCurrentCell(this); }, Qt::QueuedConnection);
}

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Down on the last row, and Tab from its last cell, go on to a new
    // record at the end, as Insert does (a screen reader keeps Insert for
    // itself); a new record left untouched stays the last.
    const QModelIndex current = currentIndex();
    const bool lastRow = current.isValid() && current.row() == model_->rowCount() - 1;
    const bool plain = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool down = cursorAction == MoveDown && plain && lastRow;
    const bool onward = cursorAction == MoveNext && lastRow && current.column() == model_->columnCount() - 1;
    if (!down && !onward)
        return QTableView::moveCursor(cursorAction, modifiers);
    Table* t = table();
    // What the open editor holds counts as typed into the record.
    if (!t || !t->active() || !submitEditor() || (t->state() == Table::State::Insert && !t->modified()))
        return current;
    appendAtEnd();
    const int row = model_->rowCount() - 1;
    if (t->state() != Table::State::Insert || t->recNo() != row)
        return currentIndex(); // the record was refused and the error shown
    return model_->index(row, down ? current.column() : 0);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        appendAtEnd();
        event->accept();
        return;
    }
    if (deletesRecord(event)) {
        deleteCurrent();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // With nothing to give up, Escape is the window's.
        Table* t = table();
        if (!t || !t->active() || t->state() == Table::State::Browse) {
            event->ignore();
            return;
        }
        cancelPending();
        event->accept();
        return;
    }
    if (leavesGrid(event)) {
        // Tab stays for the cells; Ctrl+Tab takes the focus on to the
        // window's next control, past the grid's own cell-to-cell moves.
        const bool next = event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (!hasFocus())
            setFocus(); // from the grid itself: an open cell editor commits as it loses the focus
        QWidget::focusNextPrevChild(next);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DBGrid::deletesRecord(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool DBGrid::leavesGrid(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::ControlModifier && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab);
}

bool DBGrid::owns(const QWidget* widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

void DBGrid::focusChanged(QWidget* old, QWidget* now)
{
    // The grid took the focus (from another control, from its own editor
    // as an edit ends, with its window): a screen reader is told the cell.
    if (now == this)
        reportCurrentCellSoon();
    // Leaving the grid for another control of its window; a window coming to
    // the front (a message box, another window) is not leaving it.
    if (!owns(old) || owns(now) || !now || now->window() != window())
        return;
    Table* t = table();
    if (t && t->active() && t->state() == Table::State::Insert && !t->modified())
        guarded([t] { t->cancel(); });
}

} // namespace platform::ui
