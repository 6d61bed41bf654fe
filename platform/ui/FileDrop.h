#pragma once

#include <QStringList>

#include <functional>

class QWidget;

namespace platform::ui {

// Lets files from the desktop's file manager be dropped on a form: a drag
// is accepted when every dragged item is a local file that `accepts` takes,
// and the drop hands their paths to `handler`, run through the default error
// handler's guard like every other handler.
void bindFileDrop(QWidget* form, std::function<bool(const QString& path)> accepts,
                  std::function<void(const QStringList& paths)> handler);

} // namespace platform::ui
