#pragma once

#include <QString>

namespace testing_support {
class Radicale;
}

namespace bench {

// The table tool's sync (`phonebook-db sync`, the program at `tool`) against
// Debian's vdirsyncer syncing a folder of .vcf files, each with an address
// book of its own on the same Radicale, process for process, over the same
// 2,000 entries: the first upload, a sync with nothing changed, and a sync
// after the same 100 entries (cards) changed on our side (in the folder).
// Prints "vdir_STEP/2000 ours_ms vdirsyncer_ms ratio" and the requests
// Radicale received from each. Returns non-zero when a program fails.
int measureAgainstVdirsyncer(testing_support::Radicale& server, const QString& tool);

} // namespace bench
