#pragma once

#include <QString>

namespace launcher {

// Whether this user's phone book program (the binary at `program`) is
// running with `folder` as its working directory, so on that folder's
// bank.db. Read from /proc, where another user's processes cannot be read
// and are not counted.
bool programRunningIn(const QString& program, const QString& folder);

} // namespace launcher
