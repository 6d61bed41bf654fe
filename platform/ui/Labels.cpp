/*
 * Widens labels whose caption, with the strokes that reach past its advance, needs more pixels
 * than the label has; empty, word-wrapped and declared rich-text labels are passed over.
 */
#include "platform/ui/Labels.h"

#include <QFontMetrics>
#include <QLabel>

namespace platform::ui {

void fitLabelsToText(QWidget* form)
{
    for (QLabel* label : form->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text.isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics metrics = label->fontMetrics();
        const int advance = metrics.horizontalAdvance(text);
        const QRect ink = metrics.tightBoundingRect(text);
        // Which side a stroke overhangs depends on the text's direction, so
        // leave the larger overhang on both.
        const int overhang = qMax(0, qMax(-ink.left(), ink.right() + 1 - advance));
        // With an advance of 100 and ink from -2 to 100, the overhangs are 2 and 1, so needed is
        // 100 + 2 * 2 = 104.
        const int needed = advance + 2 * overhang;
        if (needed <= label->width())
            continue;
        QRect geometry = label->geometry();
        if (label->layoutDirection() == Qt::RightToLeft)
            geometry.setLeft(geometry.right() + 1 - needed);
        else
            geometry.setWidth(needed);
        label->setContentsMargins(overhang, 0, overhang, 0);
        label->setGeometry(geometry);
    }
}

} // namespace platform::ui
