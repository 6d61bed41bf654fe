/*
 * Finds out what stands at a path through file-system queries that never open the file, so a named
 * pipe cannot block them. checkTablePath measures the resolved path first, then looks at the entry
 * itself, and after that at its folder if nothing is there or at the target if it is a link; the
 * first obstacle decides the result. A failed call's errno picks the wording, with
 * unreachableFolder explaining trouble in the folder part. openTableFile turns every result but
 * File into an Error. Nothing is remembered between calls, so an answer describes only the moment
 * it was asked for. saveProblem is a separate question, about write access to an existing file.
 */
#include "platform/db/TablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::db {

namespace {

using Kind = PathCheck::Kind;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The kind of file a stat() found, for "... is a named pipe (FIFO)".
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QCoreApplication::translate("TablePath", "a folder");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("TablePath", "a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("TablePath", "a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("TablePath", "a socket");
    // Reached only through unreachableFolder, when a regular file stands where a folder should be;
    // checkTablePath asks for the kind of non-regular entries alone.
    if (S_ISREG(mode))
        return QCoreApplication::translate("TablePath", "a file");
    return QCoreApplication::translate("TablePath", "a special file");
}

QString linkTarget(const QByteArray& path)
{
    char target[PATH_MAX];
    // readlink() adds no terminating zero, so the byte count n sets the length of the result. The
    // text is the link's own, possibly relative, and names only the first hop of a chain.
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    return n < 0 ? QStringLiteral("?") : QFile::decodeName(QByteArray(target, n));
}

// The path as SQLite will hold it once it has made it absolute and followed
// the symbolic links in it (as far as they lead somewhere).
QByteArray resolved(const QByteArray& absolute, const QByteArray& folder, const QByteArray& name)
{
    // realpath() allocates the result when given a null buffer, hence the free() after copying. It
    // fails if the file is missing or the link leads nowhere; the folder is then resolved alone
    // and the name put back on.
    if (char* real = ::realpath(absolute.constData(), nullptr)) {
        QByteArray result(real);
        std::free(real);
        return result;
    }
    if (char* real = ::realpath(folder.constData(), nullptr)) {
        QByteArray result(real);
        std::free(real);
        return result + '/' + name;
    }
    return absolute;
}

// Why the folder that should hold the file cannot, from stat()'s errno on it.
PathCheck unreachableFolder(const QString& file, const QString& folder, int error)
{
    switch (error) {
    case ENOENT:
        return {Kind::Unreachable, QCoreApplication::translate("TablePath",
            "the folder %1 does not exist").arg(native(folder))};
    case ENOTDIR: {
        // The nearest folder above that is there is not a folder.
        QString above = folder;
        struct stat found {};
        // Climbs until stat() succeeds, ending at the root at the latest. For
        // /a/notes.txt/sub/x.db the folder is /a/notes.txt/sub; one step up finds /a/notes.txt,
        // and the message calls it a file, not a folder.
        while (::stat(QFile::encodeName(above).constData(), &found) != 0 && above != QDir::rootPath())
            above = QFileInfo(above).absolutePath();
        return {Kind::Unreachable,
                QCoreApplication::translate("TablePath", "%1 cannot be reached: %2 is %3, not a folder")
                    .arg(file, native(above), kindOf(found.st_mode))};
    }
    case EACCES:
        return {Kind::Unreachable,
                QCoreApplication::translate("TablePath",
                    "%1 cannot be reached: permission to look into its folder or one above it is "
                               "denied")
                    .arg(file)};
    case ELOOP:
        return {Kind::Unreachable,
                QCoreApplication::translate("TablePath",
                    "%1 cannot be reached: the path %2 goes round a loop of symbolic links")
                    .arg(file, native(folder))};
    default:
        return {Kind::Unreachable, QCoreApplication::translate("TablePath", "%1 cannot be reached: %2")
                                       .arg(file, QString::fromLocal8Bit(std::strerror(error)))};
    }
}

} // namespace

int longestTablePath()
{
    // SQLite refuses a database whose journal's name ("-journal" appended)
    // would not fit its limit for a path.
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // 512 stands in when SQLite has no default VFS; the result is then 512 - 8 = 504 bytes.
    return (vfs ? vfs->mxPathname : 512) - 8;
}

PathCheck checkTablePath(const QString& path, const FileWording& wording)
{
    const QString file = describeFile(path);
    const QFileInfo info(path);
    const QByteArray absolute = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    // The length is counted in encoded bytes, not characters, and after links are followed: a
    // short link into a deep folder can still be too long.
    const QByteArray full = resolved(absolute, folder, QFile::encodeName(info.fileName()));
    if (full.size() > longestTablePath())
        return {Kind::Unreachable,
                QCoreApplication::translate("TablePath",
                    "%1 cannot be opened: its path is %2 bytes long, and SQLite opens files at paths of "
                               "at most %3 bytes; move it to a folder with a shorter path")
                    .arg(file, QString::number(full.size()), QString::number(longestTablePath()))};

    struct stat own {};
    // lstat() does not follow a link in the last place, so a link to nothing is found here and
    // reported as Unfit, not Missing.
    if (::lstat(absolute.constData(), &own) != 0) {
        const int error = errno;
        // ENOENT alone does not tell a missing file from a missing folder, so the folder is looked
        // at next.
        if (error != ENOENT)
            return unreachableFolder(file, info.absolutePath(), error);
        struct stat parent {};
        if (::stat(folder.constData(), &parent) != 0)
            return unreachableFolder(file, info.absolutePath(), errno);
        if (!S_ISDIR(parent.st_mode))
            return unreachableFolder(file, info.absolutePath(), ENOTDIR);
        // The problem stays empty because openTableFile words this case itself and may add the
        // caller's hint.
        return {Kind::Missing, {}};
    }

    // For a plain file this copy already holds the size; for a link, the stat() below replaces it
    // with the target's data.
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        const QString to = native(linkTarget(absolute));
        if (::stat(absolute.constData(), &target) != 0) {
            // Saved at once, since the translation and string calls that follow may overwrite
            // errno.
            const int error = errno;
            if (error == ELOOP)
                return {Kind::Unfit,
                        QCoreApplication::translate("TablePath",
                            "%1 is a symbolic link that goes round a loop of links, not a %2")
                            .arg(file, wording.kind)};
            if (error == ENOENT)
                return {Kind::Unfit, QCoreApplication::translate("TablePath",
                    "%1 is a symbolic link to %2, which does not exist").arg(file, to)};
            return {Kind::Unfit, QCoreApplication::translate("TablePath",
                "%1 is a symbolic link to %2, which cannot be reached: %3")
                                     .arg(file, to, QString::fromLocal8Bit(std::strerror(error)))};
        }
        if (!S_ISREG(target.st_mode))
            return {Kind::Unfit, QCoreApplication::translate("TablePath", "%1 is a symbolic link to %2, %3, not a %4")
                                     .arg(file, to, kindOf(target.st_mode), wording.kind)};
    } else if (!S_ISREG(own.st_mode)) {
        return {Kind::Unfit, QCoreApplication::translate("TablePath",
            "%1 is %2, not a %3").arg(file, kindOf(own.st_mode), wording.kind)};
    }
    // A size of 0 still counts as File here; openTableFile is the one that refuses an empty file.
    return {Kind::File, {}, qint64(target.st_size)};
}

QString saveProblem(const QString& path)
{
    const QFileInfo info(path);
    const auto denied = [](const QByteArray& name, int mode) {
        // AT_EACCESS tests with the effective user and group, the ones that count when a file is
        // opened; by default the real ones are used. Returns 0 when access is granted, so the if
        // statements below run only on an error.
        return ::faccessat(AT_FDCWD, name.constData(), mode, AT_EACCESS) == 0 ? 0 : errno;
    };
    const auto why = [&](const QString& reason) {
        return QCoreApplication::translate("TablePath",
            "%1 is not usable for saving: %2").arg(describeFile(path), reason);
    };
    if (const int error = denied(QFile::encodeName(info.absoluteFilePath()), W_OK)) {
        // Told apart from a permission problem because changing the file's permissions would not
        // help here.
        if (error == EROFS)
            return why(QCoreApplication::translate("TablePath", "it is on a read-only file system"));
        return why(QCoreApplication::translate("TablePath", "the file is read-only to this user"));
    }
    // A save writes a journal beside the file, and SQLite makes it new each time.
    if (const int error = denied(QFile::encodeName(info.absolutePath()), W_OK | X_OK)) {
        if (error == EROFS)
            return why(QCoreApplication::translate("TablePath", "it is on a read-only file system"));
        return why(QCoreApplication::translate("TablePath",
            "its folder is read-only to this user, and a save writes its journal there"));
    }
    return {};
}

} // namespace platform::db
