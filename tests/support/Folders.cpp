/*
 * Describes each entry of a folder as a short text, so that two looks at the folder can be
 * compared as plain maps. snapshotFolder() has runInChild() run takeSnapshot() in a forked child
 * and gets the map back as serialised bytes through a pipe; describeChange() then turns two such
 * maps into readable clauses. fileDigest() stands apart, as it reads in the calling process.
 */
#include "tests/support/Folders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

// The child works on its own copy of memory, so whatever `work` changes is lost to the caller: all
// it has to report must be in the bytes it returns. `ok` and `why` are written without a check and
// must both point to something.
QByteArray runInChild(const std::function<QByteArray()>& work, bool* ok, QString* why)
{
    *ok = false;
    int fds[2];
    if (::pipe(fds) != 0) {
        *why = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *why = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::close(fds[0]);
        QByteArray bytes;
        int code = 0;
        try {
            bytes = work();
        } catch (...) {
            // The exception must not unwind into the caller's frames, copied by the fork. `bytes`
            // is still empty here, so nothing is written, 0 == 0 holds below and the child leaves
            // with code 2; a write cut short leaves with 1.
            code = 2;
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        // No exit handlers: they belong to the parent (the test framework's among them).
        ::_exit(written == bytes.size() ? code : 1);
    }

    ::close(fds[1]);
    // The parent's own write end has to be closed by now, or read would never see the end of the
    // data. Reading comes before waitpid because a child with more bytes than the pipe holds
    // blocks until they are read.
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // `status` is the raw wait status, not the exit code: on Linux exit code 2 shows as 512, and
    // death by signal 9 as 9. Bytes already received are dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = QStringLiteral("the child process ended badly (wait status %1)").arg(status);
        return {};
    }
    *ok = true;
    return bytes;
}

namespace {

FolderSnapshot takeSnapshot(const QString& dir)
{
    FolderSnapshot snapshot;
    const QDir root(dir);
    // On Unix it is QDir::System that lists pipes, sockets, devices and broken links. Links to
    // folders are not followed, so a link back to a parent cannot make the walk endless.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = root.relativeFilePath(info.filePath());
        // Named by what they are, never opened: a pipe would block the
        // reader, a link to a device would be read for ever.
        struct stat own {};
        // lstat looks at the link itself, while QFileInfo::isDir() follows it, so links must be
        // sorted out before the folder test. An entry can also vanish between listing and lstat.
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &own) != 0) {
            snapshot.insert(name, QStringLiteral("gone while looked at"));
        } else if (S_ISLNK(own.st_mode)) {
            snapshot.insert(name, QStringLiteral("link to %1").arg(info.symLinkTarget()));
        } else if (!S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode)) {
            // Base 8 shows type and permissions together: a pipe with permissions 644 reads "mode
            // 10644".
            snapshot.insert(name, QStringLiteral("special file, mode %1").arg(own.st_mode, 0, 8));
        } else if (info.isDir()) {
            snapshot.insert(name, QStringLiteral("folder"));
        } else if (name.endsWith(QStringLiteral("-shm"))) {
            snapshot.insert(name, QStringLiteral("shared-memory index"));
        } else {
            QFile f(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (f.open(QIODevice::ReadOnly))
                hash.addData(&f);
            snapshot.insert(name, QStringLiteral("%1 bytes, sha256 %2")
                                      .arg(info.size())
                                      .arg(QString::fromLatin1(hash.result().toHex())));
        }
    }
    return snapshot;
}

} // namespace

FolderSnapshot snapshotFolder(const QString& dir)
{
    // Read from another process: closing a file this process has open drops
    // every POSIX lock the process holds on it, SQLite's among them, and an
    // open table would then be working on a file it no longer has locked.
    bool ok = false;
    QString why;
    const QByteArray bytes = runInChild(
        [&] {
            QByteArray out;
            QDataStream stream(&out, QIODevice::WriteOnly);
            stream << takeSnapshot(dir);
            return out;
        },
        &ok, &why);
    // Throwing keeps a failed look from passing for an empty folder.
    if (!ok)
        throw std::runtime_error(QStringLiteral("could not look at %1: %2").arg(dir, why).toStdString());
    FolderSnapshot snapshot;
    QDataStream in(bytes);
    in >> snapshot;
    return snapshot;
}

QString describeChange(const FolderSnapshot& before, const FolderSnapshot& after)
{
    QStringList changes;
    // Clauses follow the map's name order, with new names last. From {a, b} to {b, c} with b
    // altered this gives "a went; b changed: ... -> ...; c appeared (...)". A renamed entry counts
    // as one that went and one that appeared.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes << QStringLiteral("%1 went").arg(it.key());
        else if (after.value(it.key()) != it.value())
            changes << QStringLiteral("%1 changed: %2 -> %3").arg(it.key(), it.value(), after.value(it.key()));
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            changes << QStringLiteral("%1 appeared (%2)").arg(it.key(), it.value());
    return changes.join(QStringLiteral("; "));
}

QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    // An empty file still has a 32-byte digest, so an empty result can only mean that the file did
    // not open.
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

} // namespace testing_support
