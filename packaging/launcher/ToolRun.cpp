/*
 * Finds the programs installed with the launcher and runs the table tool to its end, turning how
 * it ended and what it printed into a ToolRun. runTool() takes the tool's path from installed(),
 * blocks until the process is over, and only then reads both of its outputs.
 */
#include "packaging/launcher/ToolRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace launcher {

QString installed(const QString& name)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(self).absolutePath() + QStringLiteral("/" PHONEBOOK_LAUNCHER_TO_BIN "/") + name);
}

ToolRun runTool(const QStringList& arguments, const QString& workingDir)
{
    const QString tool = installed(QStringLiteral("phonebook-db"));
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(tool, arguments);
    ToolRun run;
    // The wait has no time limit, so a long sync is not cut off. On this path the result keeps ran
    // false and exitCode -1.
    if (!process.waitForFinished(-1)) {
        run.problem = QCoreApplication::translate("Launcher", "%1 could not be started: %2").arg(tool, process.errorString());
        return run;
    }
    run.ran = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    // The tool's own line for a failure is the last of its lines that name it
    // ("phonebook-db: ...", "phonebook-db sync: ..." before a usage); what a
    // sync said besides (its notices) comes before it.
    const QStringList said = QString::fromLocal8Bit(process.readAllStandardError()).split(u'\n');
    // Each matching line overwrites the one before, so the last stands: "phonebook-db sync: no
    // URL" leaves "no URL", and a line without ": " is kept whole.
    for (const QString& line : said) {
        if (!line.startsWith(QLatin1StringView("phonebook-db")))
            continue;
        const qsizetype colon = line.indexOf(QLatin1StringView(": "));
        run.problem = colon < 0 ? line : line.mid(colon + 2);
    }
    if (!run.ran && run.problem.isEmpty())
        run.problem = QCoreApplication::translate("Launcher", "%1 ended abnormally").arg(tool);
    return run;
}

} // namespace launcher
