// phonebook-db: makes and looks over the phone book's table file.
//
//   phonebook-db create [DIR]   a new, empty bank.db in DIR (never over an existing file)
//   phonebook-db check [DIR]    is DIR/bank.db a sound table the program can use?
//   phonebook-db index [DIR]    add the search indexes an older file lacks, rebuild stale ones
//
// Exit codes: 0 done / sound, 1 the file is not usable or the command failed,
// 2 wrong usage.

#include "data/PhoneBookFile.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "usage: phonebook-db create|check|index [DIR]\n"
             "  create  make a new, empty bank.db in DIR (the current folder by default)\n"
             "  check   tell whether DIR/bank.db is a sound phone-book table\n"
             "  index   add the search indexes DIR/bank.db lacks, rebuild stale ones\n";
    return 2;
}

int create(const QString& path)
{
    phonebook::createTableFile(path);
    out() << "created an empty phone book: " << QDir::toNativeSeparators(path) << '\n';
    return 0;
}

int check(const QString& path)
{
    const phonebook::TableCheck result = phonebook::checkTableFile(path);
    for (const QString& problem : result.problems)
        out() << "problem: " << problem << '\n';
    for (const QString& note : result.notes)
        out() << "note: " << note << '\n';
    out() << (result.usable ? "sound: " : "not usable: ") << QDir::toNativeSeparators(path) << '\n';
    return result.usable ? 0 : 1;
}

int index(const QString& path)
{
    const phonebook::IndexRepair repair = phonebook::repairSearchIndexes(path);
    out() << "added " << repair.added << " search index(es) to " << QDir::toNativeSeparators(path) << '\n';
    if (repair.rebuilt > 0)
        out() << "rebuilt " << repair.rebuilt << " stale search index(es)\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2)
        return usage();
    const QString command = args[0];
    const QString dir = args.size() == 2 ? args[1] : QDir::currentPath();
    const QString path = QDir(dir).absoluteFilePath(phonebook::kTableFile);
    try {
        if (command == u"create")
            return create(path);
        if (command == u"check")
            return check(path);
        if (command == u"index")
            return index(path);
    } catch (const platform::Error& e) {
        err() << "phonebook-db: " << e.message() << '\n';
        return 1;
    }
    return usage();
}
