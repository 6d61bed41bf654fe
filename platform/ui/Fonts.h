#pragma once

#include <QString>

namespace platform::ui {

// The forms name the families "MS Sans Serif", "Arial", "Zar" and "Yagut".
// Where a family is not installed it is drawn in an installed family that
// carries Persian letters, so no text falls back to empty boxes.
void installFontSubstitutes();

} // namespace platform::ui
