/*
 * Moves and stretches a form's components as its window is resized. Installing records the
 * geometry of the anchored ones and puts an event filter on the form; a resize then works out
 * their places from that record and the first size.
 */
#include "platform/ui/Anchors.h"

#include <QEvent>
#include <QWidget>

namespace platform::ui {
namespace {

const QString kAnchorsName = QStringLiteral("platform::ui::Anchors");

// One coordinate and extent along an axis, for a change of the window's
// extent along it by `delta`.
void follow(int& position, int& extent, bool nearEdge, bool farEdge, int delta)
{
    // With the window 100 wider, a component at 10 of width 50 ends at 10 and 150 with both edges,
    // 110 and 50 with the far one, 60 and 50 with neither; the near edge alone changes nothing.
    if (nearEdge && farEdge)
        extent = qMax(0, extent + delta);
    else if (farEdge)
        position += delta;
    else if (!nearEdge)
        position += delta / 2;
}

} // namespace

Anchors::Anchors(QWidget* form) : QObject(form), form_(form), first_(form->size())
{
    setObjectName(kAnchorsName);
}

void Anchors::install(QWidget* form)
{
    QList<Anchored> anchored;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // A property that is set but empty passes this test and means no edge at all: the
        // component moves by half the change.
        const QVariant value = widget->property("Anchors");
        if (!value.isValid())
            continue;
        QStringList edges;
        for (const QString& edge : value.toString().split(u',', Qt::SkipEmptyParts))
            edges << edge.trimmed().toLower();
        auto has = [&](const char* edge) { return edges.contains(QLatin1String(edge)); };
        anchored.append({widget, widget->geometry(), has("left"), has("top"), has("right"), has("bottom")});
    }
    if (anchored.isEmpty())
        return;
    auto* anchors = new Anchors(form);
    anchors->anchored_ = anchored;
    form->installEventFilter(anchors);
}

void Anchors::setFirstSize(QWidget* form, QSize size)
{
    if (auto* anchors = form->findChild<Anchors*>(kAnchorsName, Qt::FindDirectChildrenOnly)) {
        anchors->first_ = size;
        anchors->place();
    }
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form_ && event->type() == QEvent::Resize)
        place();
    return false;
}

void Anchors::place()
{
    // Counted from the recorded geometry, not from the last placement, so halves lost to rounding
    // and extents stopped at 0 do not add up over many resizes.
    const QSize delta = form_->size() - first_;
    for (const Anchored& a : std::as_const(anchored_)) {
        if (!a.widget)
            continue;
        int x = a.given.x(), y = a.given.y(), w = a.given.width(), h = a.given.height();
        follow(x, w, a.left, a.right, delta.width());
        follow(y, h, a.top, a.bottom, delta.height());
        a.widget->setGeometry(x, y, w, h);
    }
}

} // namespace platform::ui
