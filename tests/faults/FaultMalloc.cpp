/*
 * Wraps SQLite's own allocator so that tests can count allocations and make a chosen one fail. The
 * wrappers for malloc and realloc ask failNow() first and return null when it says so; the others
 * only forward to the saved methods. A test resets the count, arms a position, runs its SQL and
 * then asks allocationFailed().
 */
#include "tests/faults/FaultMalloc.h"

#include <sqlite3.h>

#include <stdexcept>

namespace faults {
namespace {

sqlite3_mem_methods real;
long counted = 0;
long armedAt = 0;
bool armedPersistent = false;
bool failed = false;

bool failNow()
{
    ++counted;
    // Armed at 3, only the third allocation since the reset fails; if persistent, the later ones
    // fail too. 0 means off.
    if (armedAt > 0 && (counted == armedAt || (armedPersistent && counted > armedAt))) {
        failed = true;
        return true;
    }
    return false;
}

void* xMalloc(int size)
{
    return failNow() ? nullptr : real.xMalloc(size);
}

void xFree(void* p)
{
    real.xFree(p);
}

void* xRealloc(void* p, int size)
{
    return failNow() ? nullptr : real.xRealloc(p, size);
}

int xSize(void* p)
{
    return real.xSize(p);
}

int xRoundup(int size)
{
    return real.xRoundup(size);
}

int xInit(void* data)
{
    return real.xInit(data);
}

void xShutdown(void* data)
{
    real.xShutdown(data);
}

} // namespace

void installFailingMalloc()
{
    // SQLite refuses this call once it is initialised.
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real) != SQLITE_OK)
        throw std::runtime_error("SQLite's allocator cannot be read (is SQLite initialised already?)");
    sqlite3_mem_methods ours = real;
    ours.xMalloc = xMalloc;
    ours.xFree = xFree;
    ours.xRealloc = xRealloc;
    ours.xSize = xSize;
    ours.xRoundup = xRoundup;
    ours.xInit = xInit;
    ours.xShutdown = xShutdown;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &ours) != SQLITE_OK)
        throw std::runtime_error("SQLite's allocator cannot be swapped");
}

void resetAllocations()
{
    counted = 0;
    disarmAllocationFailure();
}

long allocations()
{
    return counted;
}

void armAllocationFailure(long at, bool persistent)
{
    armedAt = at;
    armedPersistent = persistent;
    failed = false;
}

void disarmAllocationFailure()
{
    armedAt = 0;
}

bool allocationFailed()
{
    return failed;
}

} // namespace faults
