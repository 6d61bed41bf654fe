#pragma once

class QWidget;

namespace platform::ui {

// Sizes a form's one-line labels to their captions, as the forms' labels
// size themselves: where another family stands in for the form's font, a
// caption may need more room than the form gives. Such a label grows from
// the edge its reading starts at (the right edge when it is right-to-left,
// the left edge otherwise), keeping its top and height, and keeps a pixel or
// two of room for strokes that reach past the text's advance. A label that
// fits is left exactly as the form placed it.
void fitLabelsToText(QWidget* form);

} // namespace platform::ui
