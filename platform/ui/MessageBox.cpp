#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QIcon>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

namespace platform::ui {
namespace {

MessageBox::Hook& hook()
{
    static MessageBox::Hook instance;
    return instance;
}

// No parent: the box is centred on the screen, not on a window. Its size is
// settled only as it is shown (that is when a long text is wrapped), so it is
// placed then, before it reaches the screen.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (event->spontaneous())
            return;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

int run(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
        const QString& spoken = QString())
{
    CentredBox box(icon, QCoreApplication::applicationName(), text, buttons);
    box.setTextFormat(Qt::PlainText);
    // A screen reader reads the box by its text label: the label's name is
    // what it hears, while the box shows the text alone.
    if (!spoken.isEmpty())
        if (auto* label = box.findChild<QWidget*>(QStringLiteral("qt_msgbox_label")))
            label->setAccessibleName(text + u' ' + spoken);
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon()); // plain buttons, as plain as the box
    return box.exec();
}

} // namespace

void MessageBox::setHook(Hook h) { hook() = std::move(h); }

void MessageBox::showMessage(const QString& text)
{
    if (hook()) {
        hook()(Kind::Message, text);
        return;
    }
    run(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

void MessageBox::showError(const QString& text)
{
    if (hook()) {
        hook()(Kind::Error, text);
        return;
    }
    run(QMessageBox::Critical, text, QMessageBox::Ok);
}

bool MessageBox::confirm(const QString& text, const QString& spoken)
{
    if (hook())
        return hook()(Kind::Confirmation, text);
    return run(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, spoken) == QMessageBox::Ok;
}

} // namespace platform::ui
