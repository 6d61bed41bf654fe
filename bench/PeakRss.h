#pragma once

#include <sys/types.h>

#include <optional>

namespace bench {

// The peak resident set of a running process, in kB (VmHWM in
// /proc/<process>/status), or -1. `process` is a process id or "self".
long peakRssKb(const char* process = "self");
long peakRssKb(pid_t pid);

// A child process that has ended: its wait status and its peak resident set in kB.
struct EndedChild {
    int status = 0;
    long peakKb = -1;
};

// Reaps the child `pid`, waiting for its end when `block`; nothing when it
// has not ended yet (or cannot be waited for).
std::optional<EndedChild> reapChild(pid_t pid, bool block);

} // namespace bench
