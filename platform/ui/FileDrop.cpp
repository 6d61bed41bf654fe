/*
 * Turns drags over a form into one handler call with a list of local paths. An event filter judges
 * the dragged items afresh on entering, on each move and at the drop, keeping no result between
 * events. It consumes these events whether it takes the drag or not.
 */
#include "platform/ui/FileDrop.h"

#include "platform/ui/ErrorHandler.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace platform::ui {
namespace {

class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* form, std::function<bool(const QString&)> accepts,
                   std::function<void(const QStringList&)> handler)
        : QObject(form), accepts_(std::move(accepts)), handler_(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (paths(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = paths(drop->mimeData());
            if (files.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // An exception from the handler is shown, and the drop still counts as handled.
            guarded([&] { handler_(files); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The dragged files, or nothing when any dragged item is not one we take.
    QStringList paths(const QMimeData* data) const
    {
        QStringList files;
        if (!data || !data->hasUrls())
            return files;
        for (const QUrl& url : data->urls()) {
            // One refused item empties the whole list: two acceptable files and a web link give no
            // paths.
            if (!url.isLocalFile() || !accepts_(url.toLocalFile()))
                return {};
            files.append(url.toLocalFile());
        }
        return files;
    }

    std::function<bool(const QString&)> accepts_;
    std::function<void(const QStringList&)> handler_;
};

} // namespace

void bindFileDrop(QWidget* form, std::function<bool(const QString& path)> accepts,
                  std::function<void(const QStringList& paths)> handler)
{
    // Without this Qt sends the form no drag events to filter.
    form->setAcceptDrops(true);
    // The form owns the filter, so whatever the callbacks capture must outlive the form.
    form->installEventFilter(new FileDropFilter(form, std::move(accepts), std::move(handler)));
}

} // namespace platform::ui
