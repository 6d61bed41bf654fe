/*
 * Picks the accessible interface for the form layer's widgets through one factory registered with
 * Qt, which leaves what it does not recognise to the data grid's own lookup.
 */
#include "platform/ui/Accessibility.h"

#include "platform/ui/GridAccessible.h"
#include "platform/ui/Panel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace platform::ui {
namespace {

class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(Panel* panel) : QAccessibleWidget(panel, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // A name set on the panel itself wins; the caption only fills an empty one.
        if (t == QAccessible::Name && text.isEmpty())
            text = static_cast<const Panel*>(widget())->caption();
        return text;
    }
};

// Qt calls this with the name of the object's class, then with its base classes' names until one
// gives an interface. LiveStatus has no meta-object of its own, so it comes as "QWidget" and its
// object name tells it apart.
QAccessibleInterface* formLayerInterface(const QString& className, QObject* object)
{
    if (className == u"platform::ui::Panel")
        return new PanelAccessible(static_cast<Panel*>(object));
    if (className == u"platform::ui::Form")
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // The notification a window announces outcomes through (Announcer.h).
    if (className == u"QWidget" && object->objectName() == u"LiveStatus")
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return gridAccessibleInterface(className, object);
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(formLayerInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace platform::ui
