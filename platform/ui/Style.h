#pragma once

class QApplication;

namespace platform::ui {

// Gives the application its style: the one Qt would choose (the desktop's,
// or the one QT_STYLE_OVERRIDE names), drawing everything as it does, except
// that the overflow button every menu bar makes (shown only when the bar's
// items do not fit in it) reads its icon when the icon is first drawn rather
// than when the bar is made. Reading an image looks through every image
// format plugin installed first, loading each: a millisecond or more of
// start-up for an icon a window whose menu fits never shows. Called once the
// application object stands, before any window is made.
void installStyle(QApplication& app);

} // namespace platform::ui
