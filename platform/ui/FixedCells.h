#pragma once

#include <QHeaderView>

namespace platform::ui {

// The fixed cells, the title row and the indicator column: flat in their
// colour with a line between them, as the cells are, and the title in the
// section; the style's header buttons would shade the colour the form gives.
class FixedCells : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The indicator column: one narrow fixed section per row, the current one
// marked.
class IndicatorHeader : public FixedCells {
public:
    explicit IndicatorHeader(QWidget* parent) : FixedCells(Qt::Vertical, parent) {}

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

} // namespace platform::ui
