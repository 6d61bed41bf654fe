/*
 * Puts a proxy over the platform style that defers one standard icon and forwards other icon
 * requests. For that icon it wraps a closure in an icon engine and returns at once. The first
 * size, pixmap, paint or null query runs the closure, and the engine answers from the stored
 * result from then on.
 */
#include "platform/ui/Style.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

#include <functional>
#include <utility>

namespace platform::ui {
namespace {

// An icon made by `make` the first time anything asks it for more than to
// exist: its sizes, a pixmap, a painting.
class DeferredIcon : public QIconEngine {
public:
    explicit DeferredIcon(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("platform::ui::DeferredIcon"); }
    // A copy taken before the first query carries the closure and loads for itself; a later one
    // shares the loaded icon.
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& icon()
    {
        // A set make_ means not yet loaded. Clearing it allows one run per engine, even if the
        // result is null, and releases the captures.
        if (make_) {
            icon_ = make_();
            make_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
};

class Style : public QProxyStyle {
public:
    // No base given: QProxyStyle takes the style Qt itself would have chosen.
    Style() = default;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const override
    {
        // An option may not outlive this call, so a request carrying one is answered now.
        if (standardIcon != SP_ToolBarHorizontalExtensionButton || option)
            return QProxyStyle::standardIcon(standardIcon, option, widget);
        // The icon can outlive style and widget, hence guarded pointers.
        const QPointer<QStyle> base(baseStyle());
        const QPointer<const QWidget> target(widget);
        return QIcon(new DeferredIcon([base, target, standardIcon] {
            return base ? base->standardIcon(standardIcon, nullptr, target) : QIcon();
        }));
    }
};

} // namespace

void installStyle(QApplication& app)
{
    app.setStyle(new Style);
}

} // namespace platform::ui
