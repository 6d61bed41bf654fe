/*
 * Reads peak resident memory in kB, from /proc for a running process and from wait4 for an ended
 * child.
 */
#include "PeakRss.h"

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>
#include <sys/wait.h>

namespace bench {

long peakRssKb(const char* process)
{
    QFile status(QLatin1String("/proc/") + QLatin1String(process) + QLatin1String("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmHWM: 5120 kB" loses its six-character label, is trimmed to "5120 kB" and gives 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakRssKb(pid_t pid)
{
    return peakRssKb(QByteArray::number(pid).constData());
}

std::optional<EndedChild> reapChild(pid_t pid, bool block)
{
    int status = 0;
    rusage usage{};
    // WNOHANG makes wait4 return 0 for a child still running, and an error returns -1; neither
    // equals pid.
    if (wait4(pid, &status, block ? 0 : WNOHANG, &usage) != pid)
        return std::nullopt;
    return EndedChild{status, usage.ru_maxrss};
}

} // namespace bench
