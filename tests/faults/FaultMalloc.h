#pragma once

// SQLite's allocator swapped, through sqlite3_config(SQLITE_CONFIG_MALLOC),
// for one that counts allocations and can make the Nth fail, once or from
// then on. Only SQLite's own allocations go through it.

namespace faults {

// Call before anything else touches SQLite (before installVfs()).
void installFailingMalloc();

void resetAllocations();
long allocations(); // counted since the last resetAllocations()
void armAllocationFailure(long at, bool persistent);
void disarmAllocationFailure();
bool allocationFailed();

} // namespace faults
