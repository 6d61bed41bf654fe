/*
 * Keeps the sync's settings as key=value lines in one file under the user's configuration folder.
 * Reading and writing both take the path from syncSettingsPath, so they meet at the same file. The
 * writer first compares the text it would write with what is there and leaves an identical file
 * alone. The reader tells a missing file, which is an ordinary answer, from one that is there but
 * unusable, which throws.
 */
#include "tools/phonebook-db/SyncSettings.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace phonebook::tool {
namespace {

// A settings file is three short lines; anything much larger is not one.
constexpr qint64 kMaxSize = 64 * 1024;

// An empty user or certificate file gets no line at all, and readSyncSettings then leaves that
// field empty, so the absence survives the round trip.
QString format(const SyncSettings& s)
{
    QString text = QStringLiteral("# The address book phonebook-db sync keeps the menu's phone book in step with,\n"
                                  "# written by phonebook-db sync --store-password. The password is in the\n"
                                  "# desktop's secret store, never here.\n");
    text += QStringLiteral("url=%1\n").arg(s.url);
    if (!s.user.isEmpty())
        text += QStringLiteral("user=%1\n").arg(s.user);
    if (!s.caFile.isEmpty())
        text += QStringLiteral("ca=%1\n").arg(s.caFile);
    return text;
}

} // namespace

QString syncSettingsPath()
{
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as empty text, which is not an absolute path, so it falls back to
    // ~/.config just as a relative one does.
    const QString home = QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(home + QStringLiteral("/phonebook/sync.conf"));
}

std::optional<SyncSettings> readSyncSettings()
{
    const QString path = syncSettingsPath();
    QFile file(path);
    // Asked first, so that only a missing file means no sync was set up; a folder at this path
    // goes on to the next check and throws.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("the sync's settings %1 cannot be read").arg(path));
    if (file.size() > kMaxSize)
        throw platform::Error(QStringLiteral("the sync's settings %1 are larger than such a file can be").arg(path));
    // Bounds the read itself, even if the file has grown since its size was checked.
    const QByteArray bytes = file.read(kMaxSize + 1);
    SyncSettings s;
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        // Lines with no '=' and keys not known below are passed over without an error; where a key
        // is repeated, the last one wins.
        if (line.startsWith(u'#') || !line.contains(u'='))
            continue;
        const QString key = line.section(u'=', 0, 0).trimmed();
        // Everything after the first '=' belongs to the value, so "ca=/certs/a=b.pem" gives
        // "/certs/a=b.pem".
        const QString value = line.section(u'=', 1).trimmed();
        if (key == u"url")
            s.url = value;
        else if (key == u"user")
            s.user = value;
        else if (key == u"ca")
            s.caFile = value;
    }
    if (s.url.isEmpty())
        throw platform::Error(QStringLiteral("the sync's settings %1 name no url").arg(path));
    return s;
}

bool writeSyncSettings(const SyncSettings& settings)
{
    const QString path = syncSettingsPath();
    const QByteArray text = format(settings).toUtf8();
    QFile old(path);
    // An old file that cannot be opened counts as different and goes on to be replaced.
    if (QFileInfo(path).isFile() && old.open(QIODevice::ReadOnly) && old.read(kMaxSize + 1) == text)
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw platform::Error(QStringLiteral("the folder %1 could not be made").arg(QFileInfo(path).absolutePath()));
    // A new file renamed into place: never written through a link, never
    // left half-written.
    QSaveFile file(path);
    // The old file stays as it was until commit succeeds; the steps stop at the first failure, and
    // the unfinished new file is dropped with the QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw platform::Error(QStringLiteral("the sync's settings %1 could not be written: %2").arg(path, file.errorString()));
    return true;
}

} // namespace phonebook::tool
