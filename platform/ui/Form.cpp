#include "platform/ui/Form.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Anchors.h"
#include "platform/ui/Colors.h"
#include "platform/ui/EventBinding.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <limits>

namespace platform::ui {
namespace {

void applyFont(QWidget* widget)
{
    const QVariant pixels = widget->property("fontPixelSize");
    if (!pixels.isValid())
        return;
    QFont font = widget->font();
    font.setPixelSize(pixels.toInt());
    widget->setFont(font);
}

// A box takes as much text as it is given, unless the form sets a
// MaxLength: Qt's own default would cut anything past 32,767 characters
// without a word, a long paste among them.
void applyMaxLength(QWidget* widget)
{
    auto* box = qobject_cast<QLineEdit*>(widget);
    if (!box)
        return;
    const int given = widget->property("MaxLength").toInt();
    box->setMaxLength(given > 0 ? given : std::numeric_limits<int>::max());
}

void applyColor(QWidget* widget)
{
    const QColor color = colorFromValue(widget->property("Color"));
    if (!color.isValid())
        return;
    QPalette palette = widget->palette();
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget)) {
        palette.setColor(QPalette::Base, color);
    } else {
        palette.setColor(QPalette::Window, color);
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
}

// Keeps a window's outer size as the form gives it: the client size is the
// outer size less the frame the window system reports. A window manager
// frames a window only some time after it is shown, and the frame is known
// from then on: the window moves as its frame is put round it, and every
// move and resize until then looks again. A bare X server puts no frame
// round a window, and the client size is the outer size from the start.
class OuterGeometry : public QObject {
public:
    OuterGeometry(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || fitted_)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            QTimer::singleShot(0, this, [this] { fit(); });
        return false;
    }

private:
    void fit()
    {
        if (fitted_ || !window_ || !window_->isVisible())
            return;
        const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
        if (frame.width() <= 0 && frame.height() <= 0)
            return; // no frame yet, or none ever
        fitted_ = true;
        Anchors::setFirstSize(window_, outer_ - frame);
        window_->resize(outer_ - frame);
    }

    QPointer<QWidget> window_;
    QSize outer_;
    bool fitted_ = false;
};

const QString kFontChangesHeld = QStringLiteral("platform::ui::FontChangesHeld");

class FontChangesHeld : public QObject {
public:
    explicit FontChangesHeld(QWidget* form) : QObject(form), form_(form)
    {
        setObjectName(kFontChangesHeld);
        qApp->installEventFilter(this);
    }

    // Tells the form and every component of the font it has now, the
    // components before the widgets holding them, as Qt's own propagation does.
    bool holding() const { return holding_; }

    void release()
    {
        qApp->removeEventFilter(this);
        holding_ = false;
        QList<QWidget*> widgets{form_};
        widgets += form_->findChildren<QWidget*>();
        for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
            QEvent change(QEvent::FontChange);
            QCoreApplication::sendEvent(*it, &change);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::FontChange && type != QEvent::DynamicPropertyChange) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != form_ && !form_->isAncestorOf(widget))
            return false;
        if (type == QEvent::FontChange)
            return true;
        // The size at once: the description sets it right after the family,
        // before it makes the components that inherit it.
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "fontPixelSize")
            applyFont(widget);
        return false;
    }

private:
    QWidget* form_;
    bool holding_ = true;
};

void giveMenuBarTheKeyboard(QMenuBar* bar)
{
    if (bar->hasFocus() && bar->activeAction()) {
        bar->setActiveAction(nullptr); // F10 again leaves the bar, as Alt does
        return;
    }
    for (QAction* item : bar->actions()) {
        if (item->isVisible() && item->isEnabled() && !item->isSeparator()) {
            bar->setFocus(Qt::MenuBarFocusReason);
            bar->setActiveAction(item);
            return;
        }
    }
}

void bindMenuBarKey(QWidget* window, QMenuBar* bar)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(key, &QShortcut::activated, bar, [bar] { giveMenuBarTheKeyboard(bar); });
}

} // namespace

void loadForm(QWidget* form)
{
    // The form first: its components inherit its font and colours.
    QList<QWidget*> widgets{form};
    widgets += form->findChildren<QWidget*>();
    for (QWidget* widget : std::as_const(widgets)) {
        applyFont(widget);
        applyMaxLength(widget);
        applyColor(widget);
    }
    if (auto* held = form->findChild<FontChangesHeld*>(kFontChangesHeld, Qt::FindDirectChildrenOnly)) {
        held->release();
        delete held;
    }

    const QVariant left = form->property("Left");
    const QVariant top = form->property("Top");
    if (left.isValid() && top.isValid())
        form->move(left.toInt(), top.toInt());
    form->installEventFilter(new OuterGeometry(form, form->size()));
    Anchors::install(form);
    if (auto* window = qobject_cast<QMainWindow*>(form))
        if (auto* bar = qobject_cast<QMenuBar*>(window->menuWidget()))
            bindMenuBarKey(window, bar);

    bindEvents(form);
}

void holdFontChanges(QWidget* form)
{
    new FontChangesHeld(form);
}

bool fontChangesHeld(const QWidget* widget)
{
    const QWidget* form = widget->window();
    const auto* held = form->findChild<FontChangesHeld*>(kFontChangesHeld, Qt::FindDirectChildrenOnly);
    return held && held->holding();
}

void showForm(QWidget* form)
{
    if (form->isMinimized())
        form->showNormal();
    form->show();
    form->raise();
    form->activateWindow();
}

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window)
{
    installAccessibleInterfaces();
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // Keys reach the window only when the focused control leaves them: a
    // grid's Escape that gives up an edit, or a cell editor's, stays there.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
            if (button->property("Cancel").toBool() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace platform::ui
