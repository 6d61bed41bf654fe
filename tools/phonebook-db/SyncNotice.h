#pragma once

#include "tools/phonebook-db/SyncAttention.h"

#include <QString>

namespace phonebook::tool {

// What a sync run came to, for the notice after it.
struct SyncRun {
    QString server;     // the address book's host
    qint64 conflicts = 0;
};

// After a sync run with --notify: decides (SyncAttention.h) whether the person
// is needed, shows the one desktop notification where so, and keeps what was
// told. A notification that cannot be shown is said on standard error (the
// journal), and fails nothing.
void tellIfNeeded(SyncOutcome outcome, const SyncRun& run);

} // namespace phonebook::tool
