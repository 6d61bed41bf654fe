#include "data/operations/OutputFile.h"

#include "platform/Error.h"
#include "platform/db/TableFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace phonebook::contacts {

QString existsAlreadyMessage(const QString& path)
{
    return QStringLiteral("%1 exists already and was left as it is (--force replaces it)")
        .arg(platform::db::describeFile(path));
}

void writeWholeFile(const QString& path, bool replace, const std::function<void(QIODevice&)>& write)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw platform::Error(QStringLiteral("%1 is a folder").arg(platform::db::describeFile(path)));
    if (info.exists() && !replace)
        throw platform::Error(existsAlreadyMessage(path));
    QSaveFile file(path);
    // QSaveFile writes straight into the target when it cannot make a
    // temporary file beside it; a half-written file must never stand there.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw platform::Error(QStringLiteral("%1 could not be made (%2)")
                                  .arg(platform::db::describeFile(path), file.errorString()));
    write(file);
    if (!file.commit())
        throw platform::Error(QStringLiteral("%1 could not be written (%2)")
                                  .arg(platform::db::describeFile(path), file.errorString()));
}

} // namespace phonebook::contacts
