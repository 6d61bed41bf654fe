/*
 * Draws a captioned raised frame and an etched frame that lets the mouse through. The panel's
 * setters store a value and schedule a repaint; paintEvent() then draws the bevel from those
 * values and the caption inside captionRect(), so nothing is cached between the two.
 */
#include "platform/ui/Panel.h"

#include "platform/ui/Accessibility.h"

#include <QPainter>
#include <QTextOption>

namespace platform::ui {

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    installAccessibleInterfaces();
}

void Panel::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void Panel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void Panel::setTextDirection(Qt::LayoutDirection direction)
{
    textDirection_ = direction;
    update();
}

void Panel::setBevelWidth(int width)
{
    bevelWidth_ = qMax(0, width);
    update();
}

void Panel::setBorderWidth(int width)
{
    borderWidth_ = qMax(0, width);
    update();
}

QRect Panel::captionRect() const
{
    // Bevel 1 and border 2 make an inset of 3: a 100 by 30 panel leaves 94 by 24 for the caption.
    const int inset = bevelWidth_ + borderWidth_;
    return rect().adjusted(inset, inset, -inset, -inset);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    QRect r = rect();
    // One ring a pass, each a pixel further in; dark is drawn last and so takes the two corners it
    // shares with light.
    for (int i = 0; i < bevelWidth_; ++i) { // raised: lit from the top left
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }

    // Without AlignAbsolute, right-to-left text would swap left and right. The mask drops any
    // vertical flag, so the caption stays centred.
    QTextOption option(Qt::Alignment(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::AlignAbsolute);
    option.setTextDirection(textDirection_);
    option.setWrapMode(QTextOption::NoWrap);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRectF(captionRect()), caption_, option);
}

Bevel::Bevel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace platform::ui
