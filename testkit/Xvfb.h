#pragma once

#include <string>

#include <sys/types.h>

namespace testing_support {

// An X server of the run's own (Xvfb at a display number it picks, told on
// a pipe), so windows are drawn as a person sees them; its display (":N"),
// or empty when it does not start. It ends with the process that started it
// at the latest; `pid`, when given, gets its process, to end it sooner.
std::string startXvfb(pid_t* pid = nullptr);

} // namespace testing_support
