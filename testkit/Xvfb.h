#pragma once

#include <string>

namespace testing_support {

// An X server of the test's own (Xvfb at a display number it picks, told on
// a pipe), so windows are drawn as a person sees them; its display (":N"),
// or empty when it does not start. It ends with the test.
std::string startXvfb();

} // namespace testing_support
