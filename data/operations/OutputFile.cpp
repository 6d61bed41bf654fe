#include "data/operations/OutputFile.h"

#include "data/operations/OutputTarget.h"
#include "platform/Error.h"
#include "platform/db/TableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phonebook::contacts {
namespace {

constexpr char kPartSuffix[] = ".phonebook-part";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const char* what, const QString& path, int error)
{
    throw platform::Error(QStringLiteral("%1 %2 (%3)").arg(platform::db::describeFile(path), QLatin1String(what), systemError(error)));
}

// ".NAME.XXXXXX.phonebook-part" beside the target: hidden, saying what it
// is for, and short enough for any file system's names.
QString partName(const QString& targetName)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 6; ++i)
        random += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return QLatin1Char('.') + targetName.left(50) + QLatin1Char('.') + random + QLatin1String(kPartSuffix);
}

bool isPartName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..*\\.[A-Za-z0-9]{6}\\.phonebook-part$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Unnamed files are given a name through their /proc link; without /proc
// there is no way to, and the named fallback is taken.
bool unnamedFilesCanBeNamed()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

int clearLeftOverParts(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isPartName(name))
            continue;
        const int fd = ::openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {}, now {};
        // Its writer holds a lock on it as long as it lives: one we can take
        // is one no one holds. Removed only if the name is still that file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
            && now.st_ino == st.st_ino && ::unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

OutputFile::OutputFile(const QString& path, const QString& tablePath, bool replace, mode_t mode, Temporary temporary)
    : path_(QFileInfo(path).absoluteFilePath()), tablePath_(tablePath), replace_(replace), mode_(mode)
{
    checkOutputTarget(path_, tablePath_, replace_);
    const QString folder = QFileInfo(path_).absolutePath();
    clearLeftOverParts(folder);
    const QByteArray folderName = QFile::encodeName(folder);

    if (temporary == Temporary::Unnamed && unnamedFilesCanBeNamed()) {
        fd_ = ::open(folderName.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_);
        // Kernels and file systems without unnamed files say so in one of
        // these ways; anything else is an answer for the named file too.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail("could not be made", path_, errno);
    }
    if (fd_ < 0) {
        for (;;) {
            const QString candidate = QDir(folder).filePath(partName(QFileInfo(path_).fileName()));
            const QByteArray name = QFile::encodeName(candidate);
            fd_ = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno == EEXIST)
                continue;
            if (fd_ < 0)
                fail("could not be made", path_, errno);
            // Between making it and locking it, another run may have taken it
            // for a left-over and removed it: then it is made again.
            if (::flock(fd_, LOCK_EX) == 0 && sameFile(fd_, name)) {
                tempPath_ = candidate;
                break;
            }
            ::close(fd_);
            fd_ = -1;
        }
    } else {
        // Held for the moment it bears a temporary name while it replaces a file.
        ::flock(fd_, LOCK_EX);
    }
    if (!device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        const QString error = device_.errorString();
        if (!tempPath_.isEmpty())
            ::unlink(QFile::encodeName(tempPath_).constData());
        ::close(fd_);
        throw platform::Error(QStringLiteral("%1 could not be made (%2)").arg(platform::db::describeFile(path_), error));
    }
}

OutputFile::~OutputFile()
{
    device_.close();
    if (!committed_ && !tempPath_.isEmpty())
        ::unlink(QFile::encodeName(tempPath_).constData());
    tempPath_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

QString OutputFile::openablePath() const
{
    return named() ? tempPath_ : QString::fromLatin1(procPath(fd_));
}

void OutputFile::commit()
{
    if (!device_.flush())
        throw platform::Error(QStringLiteral("%1 could not be written (%2)").arg(platform::db::describeFile(path_), device_.errorString()));
    if (::fsync(fd_) != 0)
        fail("could not be written", path_, errno);
    const QByteArray target = QFile::encodeName(path_);
    struct stat existing {};
    const bool replacing = ::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (::fchmod(fd_, replacing ? existing.st_mode & 0777 : mode_ & ~currentUmask()) != 0)
        fail("could not be written", path_, errno);
    // Looked at again: a link or the table may have been put there meanwhile.
    checkOutputTarget(path_, tablePath_, replace_);

    if (named()) {
        const QByteArray temp = QFile::encodeName(tempPath_);
        int rc;
        if (replace_) {
            rc = std::rename(temp.constData(), target.constData());
        } else {
            rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without renameat2's flags: a hard link is made
                // only where no file is, then the temporary name goes.
                rc = ::link(temp.constData(), target.constData());
                if (rc == 0)
                    ::unlink(temp.constData());
            }
        }
        if (rc != 0) {
            if (errno == EEXIST)
                throw platform::Error(existsAlreadyMessage(path_));
            fail("could not be written", path_, errno);
        }
        tempPath_.clear();
    } else if (!replace_) {
        // Named only where no file is: an existing one is never touched.
        if (::linkat(AT_FDCWD, procPath(fd_).constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                throw platform::Error(existsAlreadyMessage(path_));
            fail("could not be written", path_, errno);
        }
    } else {
        // A file is replaced by a rename, so the name is given first to a
        // temporary one: a run killed between the two leaves that name,
        // which the next run clears.
        const QString folder = QFileInfo(path_).absolutePath();
        QByteArray temp;
        for (;;) {
            temp = QFile::encodeName(QDir(folder).filePath(partName(QFileInfo(path_).fileName())));
            if (::linkat(AT_FDCWD, procPath(fd_).constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST)
                fail("could not be written", path_, errno);
        }
        if (std::rename(temp.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(temp.constData());
            fail("could not be written", path_, error);
        }
    }
    committed_ = true;
    syncFolder(QFileInfo(path_).absolutePath());
}

} // namespace phonebook::contacts
