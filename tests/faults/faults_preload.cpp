// Loaded into another program (the table tool) with LD_PRELOAD: puts the
// fault VFS and allocator under it before its main() runs, as the
// environment says, and at exit writes what it counted.
//
//   PHONEBOOK_FAULT         "io AT CODE PERSISTENT" or "mem AT PERSISTENT"; unset: count only
//   PHONEBOOK_FAULT_REPORT  file to write at exit: "CALLS ALLOCATIONS FIRED", then
//                           each call's op and its argument, one call a line
//   PHONEBOOK_POWERCUT      "DIR OUT": the files of DIR are tracked, and the images a
//                           power cut would leave (FaultVfs.h) are written, just before
//                           and after every sync and at exit, into OUT/1, OUT/2, ...

#include "tests/faults/FaultMalloc.h"
#include "tests/faults/FaultVfs.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Made on first use: the constructor below may run before this library's
// static objects are made.
QString& cutsOut()
{
    static auto* out = new QString;
    return *out;
}

std::mt19937& cutRandom()
{
    static auto* random = new std::mt19937(20261222);
    return *random;
}

int cutsWritten = 0;

void cutNow()
{
    for (faults::Cut cut : {faults::Cut::Dropped, faults::Cut::Kept, faults::Cut::Torn, faults::Cut::Torn}) {
        const QString dir = QStringLiteral("%1/%2").arg(cutsOut()).arg(++cutsWritten);
        QDir().mkpath(dir);
        faults::writeImage(faults::imageAfterCut(cut, cutRandom()), dir);
    }
}

void report()
{
    if (!cutsOut().isEmpty()) {
        cutNow(); // after the command, as its last line was written
        faults::stopTracking();
    }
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
    if (const char* cuts = std::getenv("PHONEBOOK_POWERCUT")) {
        const QStringList dirs = QString::fromLocal8Bit(cuts).split(u' ');
        if (dirs.size() == 2) {
            cutsOut() = dirs[1];
            faults::startTracking(dirs[0]);
            faults::onSync([](bool) { cutNow(); });
        }
    }
    std::atexit(report);
}

} // namespace
