#pragma once

#include <functional>

namespace phonebook {

// Runs `start`, which constructs the QApplication. Qt ends the process with
// abort() (exit status 134) and five lines about platform plugins when there is
// no display to connect to; instead, this writes one line saying so to standard
// error and exits with status 1. Qt's other messages from that moment are
// passed on as usual once the application stands.
void startWithDisplay(const std::function<void()>& start);

} // namespace phonebook
