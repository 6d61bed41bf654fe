/*
 * Finds the VmHWM line in the status text Linux gives for this process: "VmHWM:  1234 kB" yields
 * 1234.
 */
#include "PeakRss.h"

#include <QByteArray>
#include <QFile>

namespace bench {

long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace bench
