#include "platform/ui/EventBinding.h"

#include "platform/ui/ErrorHandler.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace platform::ui {
namespace {

QMetaMethod findHandler(QObject* form, const QString& name, const QList<QByteArray>& parameters)
{
    const QMetaObject* meta = form->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) == name && method.parameterTypes() == parameters)
            return method;
    }
    qFatal("%s has no handler %s(%s)", meta->className(), qPrintable(name),
           parameters.join(", ").constData());
}

// Calls a handler whose parameters may be references: the arguments are
// handed over by address, as the meta-object system does for its own calls.
void invoke(QObject* form, const QMetaMethod& method, void** arguments)
{
    QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, method.methodIndex(), arguments);
}

void invokeWithSender(QObject* form, const QMetaMethod& method, QObject* sender)
{
    void* arguments[] = {nullptr, &sender};
    invoke(form, method, arguments);
}

// Hands each typed character to the key handler before the box sees it.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* form, QMetaMethod method, QObject* parent)
        : QObject(parent), form_(form), method_(method) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || replaying_)
            return false;
        auto* press = static_cast<QKeyEvent*>(event);
        QChar key;
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (press->key() == Qt::Key_Delete)
            return false; // an editing key, though X11 gives it the text DEL: it types nothing
        else if ((press->modifiers() & Qt::AltModifier) && !(press->modifiers() & Qt::ControlModifier))
            return false; // Alt with a letter is a shortcut; Ctrl+Alt is AltGr, which types
        else if (!press->text().isEmpty())
            key = press->text().front();
        else
            return false; // arrows, function keys: no character is typed
        const QChar typed = key;

        QPointer<QObject> target(watched);
        const bool ok = guarded([&] {
            QObject* sender = watched;
            void* arguments[] = {nullptr, &sender, &key};
            invoke(form_, method_, arguments);
        });
        if (!ok || key.isNull() || !target)
            return true;
        if (key == typed)
            return false;

        // The handler put another character in place of the typed one.
        QKeyEvent replacement(QEvent::KeyPress, Qt::Key_unknown, press->modifiers(), QString(key));
        replaying_ = true;
        QCoreApplication::sendEvent(target, &replacement);
        replaying_ = false;
        return true;
    }

private:
    QObject* form_;
    QMetaMethod method_;
    bool replaying_ = false;
};

// Enter on a focused push button clicks it.
class EnterClicksButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

class ShowFilter : public QObject {
public:
    ShowFilter(QObject* form, QMetaMethod method) : QObject(form), form_(form), method_(method) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the form's own showing: a window restored from the task bar
        // gets a spontaneous Show event as well, and has not become visible.
        if (watched == form_ && event->type() == QEvent::Show && !event->spontaneous())
            guarded([&] { invokeWithSender(form_, method_, form_); });
        return false;
    }

private:
    QObject* form_;
    QMetaMethod method_;
};

const char* const kOnClick = "OnClick";
const char* const kOnKeyPress = "OnKeyPress";
const char* const kOnShow = "OnShow";

void bindClick(QWidget* form, QObject* component, const QString& handler)
{
    const QMetaMethod method = findHandler(form, handler, {"QObject*"});
    auto run = [form, component, method] { guarded([&] { invokeWithSender(form, method, component); }); };
    if (auto* button = qobject_cast<QAbstractButton*>(component))
        QObject::connect(button, &QAbstractButton::clicked, form, run);
    else if (auto* action = qobject_cast<QAction*>(component))
        QObject::connect(action, &QAction::triggered, form, run);
    else
        qFatal("%s: OnClick on %s, which cannot be clicked", form->metaObject()->className(),
               qPrintable(component->objectName()));
}

} // namespace

void bindEvents(QWidget* form)
{
    QList<QObject*> components{form};
    components += form->findChildren<QObject*>();
    for (QObject* component : std::as_const(components)) {
        const QString click = component->property(kOnClick).toString();
        if (!click.isEmpty())
            bindClick(form, component, click);

        const QString keyPress = component->property(kOnKeyPress).toString();
        if (!keyPress.isEmpty()) {
            const QMetaMethod method = findHandler(form, keyPress, {"QObject*", "QChar&"});
            component->installEventFilter(new KeyPressFilter(form, method, component));
        }

        if (component == form) {
            const QString show = form->property(kOnShow).toString();
            if (!show.isEmpty())
                form->installEventFilter(new ShowFilter(form, findHandler(form, show, {"QObject*"})));
        }

        if (qobject_cast<QPushButton*>(component))
            component->installEventFilter(new EnterClicksButton(component));
    }
}

} // namespace platform::ui
