#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

// How a program a test started ended and what it said.
struct ProgramRun {
    int exitCode = -1; // -1 when it did not end in time, -2 when a signal ended it
    QString out;
    QString err; // "timed out" or "crashed" in those cases
};

// `program` run with `args` in `dir` under `env`, as a user runs it from a
// shell, given no input; killed when it has not ended within `timeoutMs`.
inline ProgramRun runProgram(const QString& program, const QStringList& args, const QString& dir,
                             const QProcessEnvironment& env, int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(program, args);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("timed out")};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {-2, {}, QStringLiteral("crashed")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace testing_support
