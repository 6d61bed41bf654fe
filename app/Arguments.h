#pragma once

#include <optional>

namespace phonebook {

// The program takes no arguments beyond --help and --version. Returns the exit
// code when the command line is all there is to do (help, version, or a wrong
// argument, which is named on standard error); std::nullopt for the usual
// start. Opens no window and touches no file.
std::optional<int> handleArguments(int argc, char** argv);

} // namespace phonebook
