#pragma once

#include <QFrame>

namespace platform::ui {

// A raised panel with a caption, holding other controls. The caption is drawn
// inside the bevel and border, centred vertically and placed by `alignment`
// as given (never mirrored); `textDirection` sets only its reading order, so a
// Persian caption can read right to left while standing at the left. A
// screen reader reads the panel as a group named by its caption.
class Panel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(Qt::LayoutDirection textDirection READ textDirection WRITE setTextDirection)
    Q_PROPERTY(int bevelWidth READ bevelWidth WRITE setBevelWidth)
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth)

public:
    explicit Panel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    Qt::LayoutDirection textDirection() const { return textDirection_; }
    void setTextDirection(Qt::LayoutDirection direction);
    int bevelWidth() const { return bevelWidth_; }
    void setBevelWidth(int width);
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);

    // Where the caption is drawn, in the panel's coordinates.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    Qt::LayoutDirection textDirection_ = Qt::LeftToRight;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
};

// An etched frame drawn around a group of controls; it takes no input.
class Bevel : public QFrame {
    Q_OBJECT

public:
    explicit Bevel(QWidget* parent = nullptr);
};

} // namespace platform::ui
