#include "data/operations/OutputTarget.h"

#include "platform/Error.h"
#include "platform/db/TableFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace phonebook::contacts {
namespace {

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
};

std::optional<Identity> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// What SQLite keeps beside a database, named by its suffix.
struct Companion {
    const char* suffix;
    const char* what;
};
constexpr Companion kCompanions[] = {
    {"-journal", "rollback journal"},
    {"-wal", "write-ahead log"},
    {"-shm", "write-ahead log's index"},
};

QString itselfMessage(const QString& path)
{
    return QStringLiteral("%1 is the phone book itself; nothing is written over it").arg(platform::db::describeFile(path));
}

QString companionMessage(const QString& path, const Companion& companion)
{
    return QStringLiteral("%1 is a file SQLite keeps beside the phone book (its %2); nothing is written there")
        .arg(platform::db::describeFile(path), QLatin1String(companion.what));
}

} // namespace

QString existsAlreadyMessage(const QString& path)
{
    return QStringLiteral("%1 exists already and was left as it is (--force replaces it)")
        .arg(platform::db::describeFile(path));
}

void checkOutputTarget(const QString& path, const QString& tablePath, bool replace)
{
    const QFileInfo target(path);
    const QString name = target.fileName();
    const std::optional<Identity> targetFolder = identityOf(target.absolutePath());

    // By name, whether the files are there or not: the table under the name
    // it was given, and under the one a link there leads to, as SQLite names
    // its companions after the file it found. Folders are compared as files,
    // so that another name of the table's folder is no way around it.
    const QFileInfo given(tablePath);
    QList<QFileInfo> tableNames{given};
    const QString resolved = given.canonicalFilePath();
    if (!resolved.isEmpty() && resolved != given.absoluteFilePath())
        tableNames.append(QFileInfo(resolved));
    for (const QFileInfo& table : tableNames) {
        if (!targetFolder || identityOf(table.absolutePath()) != targetFolder)
            continue;
        if (name == table.fileName())
            throw platform::Error(itselfMessage(path));
        for (const Companion& companion : kCompanions)
            if (name == table.fileName() + QLatin1String(companion.suffix))
                throw platform::Error(companionMessage(path, companion));
    }
    // By what the name leads to: a second hard name of any of them.
    if (const std::optional<Identity> leadsTo = identityOf(path)) {
        if (leadsTo == identityOf(tablePath))
            throw platform::Error(itselfMessage(path));
        for (const QFileInfo& table : tableNames)
            for (const Companion& companion : kCompanions)
                if (leadsTo == identityOf(table.absoluteFilePath() + QLatin1String(companion.suffix)))
                    throw platform::Error(companionMessage(path, companion));
    }

    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw platform::Error(QStringLiteral("%1 could not be looked at (%2)")
                                  .arg(platform::db::describeFile(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISLNK(st.st_mode))
        throw platform::Error(QStringLiteral("%1 is a symbolic link, which is never written through: name the file itself")
                                  .arg(platform::db::describeFile(path)));
    if (S_ISDIR(st.st_mode))
        throw platform::Error(QStringLiteral("%1 is a folder").arg(platform::db::describeFile(path)));
    if (!S_ISREG(st.st_mode))
        throw platform::Error(QStringLiteral("%1 is not a regular file, and is left as it is").arg(platform::db::describeFile(path)));
    if (!replace)
        throw platform::Error(existsAlreadyMessage(path));
}

} // namespace phonebook::contacts
