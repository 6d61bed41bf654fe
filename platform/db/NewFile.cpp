#include "platform/db/NewFile.h"

#include "platform/Error.h"
#include "platform/db/TablePath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::db {
namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void notMade(const QString& path, int error)
{
    throw Error(QCoreApplication::translate("NewFile",
        "%1 could not be made (%2)").arg(describeFile(path), reason(error)));
}

// Syncs the folder, so that the name just made there is on the disk too. A
// file system that cannot sync a folder (EINVAL) keeps its names without.
void syncFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that cannot be read cannot be synced either
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0 && error != EINVAL && error != EROFS)
        throw Error(QCoreApplication::translate("NewFile",
            "%1 was made, but its folder could not be written to the disk (%2)")
                        .arg(describeFile(path), reason(error)));
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The last way: a file made at `to` only if nothing is there, and the bytes
// copied into it. Until the copy is synced, another program can see it part
// made, which the other ways never show.
Placed copyInto(const QByteArray& from, const QByteArray& to, const QString& path)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        notMade(path, errno);
    struct stat made {};
    if (::fstat(in, &made) != 0) {
        const int error = errno;
        ::close(in);
        notMade(path, error);
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        if (error == EEXIST)
            return Placed::Taken;
        notMade(path, error);
    }
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer, n))) {
            error = errno ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (error) {
        ::unlink(to.constData()); // made above, only by this copy
        notMade(path, error);
    }
    return Placed::Done;
}

// The temporary file's name: the file's own with a dot before (hidden) and a
// random ending. Where that would make the path too long for SQLite, a name
// as long as the file's own.
QString temporaryName(const QString& path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto random = [](qsizetype count) {
        QString text;
        for (qsizetype i = 0; i < count; ++i)
            text += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        return text;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath() + u'/';
    const QString named = folder + u'.' + info.fileName() + u'.' + random(6);
    if (checkTablePath(named).kind != PathCheck::Kind::Unreachable)
        return named;
    return folder + u'.' + random(std::max<qsizetype>(6, QFile::encodeName(info.fileName()).size() - 1));
}

// Removes the temporary file and whatever SQLite left beside it, unless let go.
class Temporary {
public:
    explicit Temporary(const QString& path) : path_(QFile::encodeName(path)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary()
    {
        if (path_.isEmpty())
            return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            ::unlink((path_ + suffix).constData());
    }
    void release() { path_.clear(); }

private:
    QByteArray path_;
};

} // namespace

Placed placeNewFile(const QString& made, const QString& path, Placing first)
{
    const QByteArray from = QFile::encodeName(made);
    const QByteArray to = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    bool moved = false; // the temporary name is gone with the file
    struct Removed {
        const QByteArray& from;
        const bool& moved;
        ~Removed()
        {
            if (!moved)
                ::unlink(from.constData());
        }
    } removed{from, moved};

    Placed placed = Placed::Taken;
    switch (first) {
    case Placing::Link:
        if (::link(from.constData(), to.constData()) == 0) {
            placed = Placed::Done;
            break;
        }
        if (errno == EEXIST)
            return Placed::Taken;
        // No hard links here (FAT, some network file systems).
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            notMade(path, errno);
        [[fallthrough]];
    case Placing::Rename:
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            moved = true;
            placed = Placed::Done;
            break;
        }
        if (errno == EEXIST)
            return Placed::Taken;
        // A file system or kernel that cannot rename without replacing.
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
            notMade(path, errno);
        [[fallthrough]];
    case Placing::Copy:
        placed = copyInto(from, to, path);
        if (placed == Placed::Taken)
            return placed;
        break;
    }
    // The temporary name goes before the folder is synced, so that it does
    // not come back after a power cut as a second name of the file.
    if (!moved) {
        ::unlink(from.constData());
        moved = true;
    }
    syncFolder(path);
    return placed;
}

Placed makeNewTableFile(const QString& path, const std::function<void(SQLite::Database&)>& build,
                        const FileWording& wording)
{
    QString made;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        made = temporaryName(path);
        fd = ::open(QFile::encodeName(made).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || tries == 100))
            notMade(path, errno);
    }
    ::close(fd);
    Temporary temporary(made);
    try {
        // SQLite takes an empty file for a new database.
        SQLite::Database db(made.toStdString(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        db.exec("PRAGMA synchronous = FULL");
        build(db);
    } catch (const SQLite::Exception& e) {
        throw Error(describeEngineError(e, path, wording));
    }
    // Closed, and on the disk before its name is.
    fd = ::open(QFile::encodeName(made).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        notMade(path, errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        notMade(path, error);
    temporary.release(); // placeNewFile removes it, however it ends
    return placeNewFile(made, path);
}

} // namespace platform::db
