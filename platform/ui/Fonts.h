#pragma once

#include <QString>

namespace platform::ui {

// The forms name the families "MS Sans Serif", "Arial", "Zar" and "Yagut".
// Where a family is not installed it is drawn in an installed family that
// carries Persian letters, so no text falls back to empty boxes.
// Also waits for the reading begun by startReadingFontConfiguration(), so
// that the first text laid out finds the configuration in place.
void installFontSubstitutes();

// Starts reading the system's font configuration (fontconfig's files and the
// caches of the fonts they list: milliseconds of parsing) on a thread of its
// own, while the program connects to the display and loads its platform
// plugin; Qt's font database, filled for the first window's text, then finds
// it read. Called before the application object is made, once.
void startReadingFontConfiguration();

} // namespace platform::ui
