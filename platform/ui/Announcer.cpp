#include "platform/ui/Announcer.h"

#include <QAccessible>
#include <QWidget>

namespace platform::ui {
namespace {

// The notification a window announces through. It has no size and paints
// nothing; hidden and shown again, it tells assistive technology that it
// appeared, with its name as the text.
class LiveStatus : public QWidget {
public:
    explicit LiveStatus(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("LiveStatus"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
    }
};

} // namespace

void announce(QWidget* window, const QString& text)
{
    if (!window || text.isEmpty())
        return;
    window = window->window();
    auto* status = window->findChild<LiveStatus*>(QStringLiteral("LiveStatus"), Qt::FindDirectChildrenOnly);
    if (!status)
        status = new LiveStatus(window);
    status->hide();
    status->setAccessibleName(text);
    status->show();
}

} // namespace platform::ui
