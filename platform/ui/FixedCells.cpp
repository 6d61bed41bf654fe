#include "platform/ui/FixedCells.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/DataSetModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

#include <cmath>

namespace platform::ui {

void FixedCells::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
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

QSize IndicatorHeader::sizeHint() const
{
    return QSize(DBGrid::kIndicatorWidth, defaultSectionSize());
}

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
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

} // namespace platform::ui
