#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform::ui {

// Which edges of its window a component keeps its distance to when the user
// sizes the window, read from its dynamic property "Anchors" (a list of
// "left", "top", "right", "bottom", comma separated). Anchored left and
// right, a component grows with the window's width; right only, it moves
// with the right edge; neither, it keeps its place in the middle, moving by
// half the change; likewise top and bottom. Without the property a
// component keeps its place, as if anchored left and top.
//
// The components stand as the form gives them while the window has its
// first client size, which is known once the window is framed (Form.cpp
// tells it, see setFirstSize): a window manager's frame is no change the
// user made.
class Anchors : public QObject {
public:
    // Reads the components' anchors of a form whose components stand as its
    // description places them; nothing when no component has any.
    static void install(QWidget* form);
    // The client size at which the components stand as the form gives them.
    static void setFirstSize(QWidget* form, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QPointer<QWidget> widget;
        QRect given;
        bool left, top, right, bottom;
    };
    explicit Anchors(QWidget* form);
    void place();

    QWidget* form_;
    QSize first_;
    QList<Anchored> anchored_;
};

} // namespace platform::ui
