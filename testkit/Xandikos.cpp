/*
 * Runs a xandikos process on a free loopback port and reads back what it stored through git.
 * start() makes up to five attempts, each with its own port and store folder, and keeps in store_
 * the folder of the one that got ready. cards() lists the tree at HEAD of a collection's
 * repository and fetches each blob, so it sees committed cards only and needs a successful start()
 * before it.
 */
#include "testkit/Xandikos.h"

#include <QDeadlineTimer>
#include <QDir>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

namespace {

// git's standard output, or nothing when it fails (a repository with no
// commit yet has no HEAD: no cards).
QByteArray git(const QString& repository, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repository} + arguments);
    // A git that is not installed, runs over 30 seconds, crashes or exits non-zero gives the same
    // empty result.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

Xandikos::Xandikos() = default;

Xandikos::~Xandikos()
{
    if (process_.state() != QProcess::NotRunning) {
        // Asks first, and kills only after 3 seconds without an exit.
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

bool Xandikos::start()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        const QString store = dir_.filePath(QStringLiteral("store%1").arg(attempt));
        process_.setProgram(QStringLiteral("xandikos"));
        process_.setArguments({QStringLiteral("-d"), store, QStringLiteral("--defaults"), QStringLiteral("-l"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_)});
        // One merged stream, so the ready line is found whichever channel it is written to.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A test that crashes takes its server with it.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start();
        if (!process_.waitForStarted(5000)) {
            error_ = QStringLiteral("xandikos does not start: %1 (scripts/setup test installs it)").arg(process_.errorString());
            return false;
        }
        // aiohttp says so once its socket listens.
        QByteArray log;
        const QDeadlineTimer deadline(60'000);
        // The output is gathered whole, so a ready line split between two reads is still found; an
        // early exit ends the wait.
        while (!log.contains("Running on http://") && process_.state() == QProcess::Running && !deadline.hasExpired()) {
            process_.waitForReadyRead(100);
            log += process_.readAll();
        }
        if (log.contains("Running on http://")) {
            store_ = store;
            return true;
        }
        // The next pass starts the same process_ again, which needs the old run to have ended.
        process_.kill();
        process_.waitForFinished(5000);
        error_ = QStringLiteral("xandikos did not get ready on port %1: %2").arg(port_).arg(QString::fromUtf8(log));
    }
    return false;
}

QUrl Xandikos::url(const QString& collection) const
{
    // The path after the port is the one cards() uses below store_.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/user/contacts/%2/").arg(port_).arg(collection));
}

QMap<QString, QByteArray> Xandikos::cards(const QString& collection) const
{
    QMap<QString, QByteArray> result;
    const QString repository = QDir(store_).filePath(QStringLiteral("user/contacts/%1").arg(collection));
    // "MODE TYPE SHA\tNAME", each ended by a NUL.
    for (const QByteArray& line : git(repository, {QStringLiteral("ls-tree"), QStringLiteral("-z"), QStringLiteral("HEAD")}).split('\0')) {
        // "100644 blob 3f2a", a tab and "a.vcf" give three fields and the name a.vcf. The empty
        // piece after the last NUL has no tab and is skipped, as are subfolders, whose type is not
        // blob.
        const qsizetype tab = line.indexOf('\t');
        const QList<QByteArray> fields = line.left(tab).split(' ');
        if (tab < 0 || fields.size() != 3 || fields[1] != "blob")
            continue;
        const QString name = QString::fromUtf8(line.mid(tab + 1));
        if (name.startsWith(u'.')) // .xandikos, the server's own
            continue;
        // Read by hash rather than by name, so the content matches the listing even if the server
        // commits in between.
        result.insert(name, git(repository, {QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(fields[2])}));
    }
    return result;
}

} // namespace testing_support
