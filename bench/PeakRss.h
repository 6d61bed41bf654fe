#pragma once

namespace bench {

// The process's peak resident set, in kB (VmHWM in /proc/self/status), or -1.
long peakRssKb();

} // namespace bench
