#pragma once

#include <QString>

class QWidget;

namespace platform::ui {

// Tells a screen reader, in words, the outcome of something that shows no
// box and moves no focus (an entry deleted, a row saved, how many entries a
// search found). The window shows nothing new: the words go to a
// notification that only assistive technology sees, shown anew each time,
// which a screen reader speaks as it appears.
void announce(QWidget* window, const QString& text);

} // namespace platform::ui
