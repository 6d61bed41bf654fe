#include "packaging/launcher/RunningProgram.h"

#include <QDir>
#include <QFileInfo>

namespace launcher {

bool programRunningIn(const QString& program, const QString& folder)
{
    const QString exe = QFileInfo(program).canonicalFilePath();
    const QString dir = QFileInfo(folder).canonicalFilePath();
    if (exe.isEmpty() || dir.isEmpty())
        return false;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        const QString base = QStringLiteral("/proc/") + pid;
        // A link that cannot be read (another user's process, one that has
        // just ended) names nothing and is passed over.
        if (QFileInfo(base + QStringLiteral("/exe")).symLinkTarget() == exe
            && QFileInfo(base + QStringLiteral("/cwd")).symLinkTarget() == dir)
            return true;
    }
    return false;
}

} // namespace launcher
