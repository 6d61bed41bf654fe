#pragma once

#include <QColor>
#include <QVariant>

namespace platform::ui {

// A colour as the forms give it: a 24-bit value with red in the low byte,
// green in the middle and blue in the high byte (9875132 is red 188, green
// 174, blue 150), or the name of a system colour ("clSilver", "clWhite",
// "clAppWorkSpace", "clWindowText"). Invalid when the value is neither.
QColor colorFromValue(const QVariant& value);

} // namespace platform::ui
