#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

// How a program a test started ended and what it wrote, byte for byte.
struct ProgramBytes {
    int exitCode = -1; // -1 when it did not end in time, -2 when a signal ended it
    QByteArray out;
    QByteArray err; // "timed out" or "crashed" in those cases
};

// `program` run with `args` in `dir` under `env`, as a user runs it from a
// shell, given `input` and then the end of its input; killed when it has not
// ended within `timeoutMs`.
inline ProgramBytes runProgramBytes(const QString& program, const QStringList& args, const QString& dir,
                                    const QProcessEnvironment& env, const QByteArray& input = {},
                                    int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, "timed out"};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {-2, {}, "crashed"};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The same, what it wrote read as UTF-8 text.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProgramRun runProgram(const QString& program, const QStringList& args, const QString& dir,
                             const QProcessEnvironment& env, int timeoutMs = 30000)
{
    const ProgramBytes run = runProgramBytes(program, args, dir, env, {}, timeoutMs);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

} // namespace testing_support
