#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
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

private:
    // The caption as title bars draw it, in a bold face, with the bar's
    // buttons at its ends (the window's menu, minimise, maximise, close),
    // each about as wide as the bar is high, and as much again for the room
    // the bar leaves round its label and buttons (openbox's took a box 172
    // pixels wide and still cut the caption "phonebook"). The window
    // manager's own font is not known to the program; the application's is
    // the nearest guess.
    int captionRoom() const
    {
        QFont font = QApplication::font();
        font.setBold(true);
        const QFontMetrics caption(font);
        const int bar = qMax(caption.height() + 8, style()->pixelMetric(QStyle::PM_TitleBarHeight));
        return caption.horizontalAdvance(windowTitle()) + 6 * bar;
    }

    // The box's own size follows its text, and a short text leaves a title
    // bar too narrow for the caption, which the window manager then cuts
    // ("ph… ook"). The box sizes itself again whenever it lays itself out,
    // once shown among others, so this follows each time.
    void widenForCaption()
    {
        if (width() < captionRoom())
            setFixedWidth(captionRoom());
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            widenForCaption();
        return handled;
    }

    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (event->spontaneous())
            return;
        widenForCaption();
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

bool MessageBox::ask(const QString& text)
{
    if (hook())
        return hook()(Kind::Question, text);
    return run(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace platform::ui
