// Loaded into another program (the table tool) with LD_PRELOAD: puts the
// fault VFS and allocator under it before its main() runs, as the
// environment says, and at exit writes what it counted.
//
//   PHONEBOOK_FAULT         "io AT CODE PERSISTENT" or "mem AT PERSISTENT"; unset: count only
//   PHONEBOOK_FAULT_REPORT  file to write at exit: "CALLS ALLOCATIONS FIRED", then
//                           each call's op and its argument, one call a line

#include "tests/faults/FaultMalloc.h"
#include "tests/faults/FaultVfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void report()
{
    const char* path = std::getenv("PHONEBOOK_FAULT_REPORT");
    if (!path)
        return;
    FILE* out = std::fopen(path, "w");
    if (!out)
        return;
    std::fprintf(out, "%ld %ld %d\n", faults::calls(), faults::allocations(),
                 int(faults::faultFired() || faults::allocationFailed()));
    const auto& ops = faults::callLog();
    const auto& args = faults::callArguments();
    for (std::size_t i = 0; i < ops.size(); ++i)
        std::fprintf(out, "%d %ld\n", int(ops[i]), args[i]);
    std::fclose(out);
}

__attribute__((constructor)) void setUp()
{
    faults::installFailingMalloc();
    faults::installVfs();
    faults::resetCounting();
    faults::resetAllocations();
    if (const char* spec = std::getenv("PHONEBOOK_FAULT")) {
        char kind[8] = {};
        long at = 0;
        int code = 0, persistent = 0;
        if (std::sscanf(spec, "%7s %ld %d %d", kind, &at, &code, &persistent) >= 3) {
            if (std::strcmp(kind, "io") == 0)
                faults::armFault(at, code, persistent != 0);
            else if (std::strcmp(kind, "mem") == 0)
                faults::armAllocationFailure(at, code != 0); // "mem AT PERSISTENT"
        }
    }
    std::atexit(report);
}

} // namespace
