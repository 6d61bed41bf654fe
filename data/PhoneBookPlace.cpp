/*
 * Works out the path of the menu's phone book from the environment on each call, with nothing
 * cached, and tells whether another path is that one.
 */
#include "data/PhoneBookPlace.h"

#include "data/PhoneBookFile.h"

#include <QDir>
#include <QFileInfo>

namespace phonebook {

QString menuPhoneBookFolder()
{
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable gives an empty string, which is not absolute, so it leads to the home
    // folder as well.
    const QString dataHome = QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/phonebook"));
}

QString menuPhoneBookFile()
{
    return menuPhoneBookFolder() + u'/' + kTableFile;
}

bool isMenuPhoneBook(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == menuPhoneBookFile();
}

} // namespace phonebook
