#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support {

// How a program a test started ended and what it wrote, byte for byte.
struct ProgramBytes {
    int exitCode = -1; // -1 when it did not start or end in time, -2 when a signal ended it
    QByteArray out;
    QByteArray err; // "did not start: ...", "timed out" or "crashed" in those cases
};

// Whether the program shares the test's session (and so its terminal, if
// any), or has a session of its own with no terminal to ask on, as under cron.
enum class Session { Shared, NoTerminal };

// `program` run with `args` in `dir` under `env`, as a user runs it, given
// `input` and then the end of its input; killed when it has not ended within
// `timeoutMs`, and with the test if the test ends first. This thread's event
// loop runs meanwhile, so that a server of the test's own answers it.
inline ProgramBytes runProgramBytes(const QString& program, const QStringList& args, const QString& dir,
                                    const QProcessEnvironment& env, const QByteArray& input = {},
                                    int timeoutMs = 30000, Session session = Session::Shared)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    if (session == Session::NoTerminal)
        process.setChildProcessModifier([] {
            setsid();
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
    else
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return {-1, {}, "did not start: " + process.errorString().toUtf8()};
    process.write(input);
    process.closeWriteChannel();
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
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
