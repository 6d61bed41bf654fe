// The menu entry's launcher. The phone book opens bank.db in its working
// directory and never makes one, and a program started from a desktop menu
// has no working directory of its user's choosing. So the menu starts this
// instead: it goes to the phone book's own folder, $XDG_DATA_HOME/phonebook
// (~/.local/share/phonebook unless set), and puts the program in its place.
// On the first start, when that folder holds no bank.db, it makes an empty one
// with `phonebook-db create` and says where it is, in the program's own message
// box, so that the user knows which file holds the entries. Started from a
// terminal, `phonebook` itself still opens the table where it is started.
//
//   phonebook-launcher                    start the program
//   phonebook-launcher FILE               import a contacts file, then start it
//   phonebook-launcher --print-directory  the directory as a PDF, opened
//   phonebook-launcher --sync-now         the sync that was set up, now
//
// A program of its own rather than a shell script: a shell script has no way
// to show a box on every desktop without a dialog tool (zenity, kdialog) the
// package would have to depend on, while this one needs only the Qt the
// program is built on, and shows the box the program's other messages use.

#include "data/PhoneBookPlace.h"
#include "packaging/launcher/DesktopActions.h"
#include "packaging/launcher/Messages.h"
#include "packaging/launcher/ToolRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

using launcher::Messages;

// Makes an empty table in `dir` with the table tool. Returns the tool's
// complaint when it could not, an empty string when it did.
QString createTable(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return QCoreApplication::translate("Launcher", "The folder %1 could not be made.").arg(dir);
    const launcher::ToolRun create = launcher::runTool({QStringLiteral("create"), dir});
    if (!create.ran || create.exitCode != 0)
        return create.problem.isEmpty()
                   ? QCoreApplication::translate("Launcher", "%1 create %2 failed.")
                         .arg(launcher::installed(QStringLiteral("phonebook-db")), dir)
                   : create.problem;
    return {};
}

// The menu's phone book, made on the first start. False when there is none
// and none could be made (the user was told why).
bool ensureTable(Messages& messages, const QString& dir)
{
    const QString table = dir + QStringLiteral("/bank.db");
    // Anything already named bank.db is left to the program to open or to
    // explain, a dangling link too.
    const QFileInfo existing(table);
    if (existing.exists() || existing.isSymLink())
        return true;
    // A new table is made only where the box can say where it is.
    messages.open();
    const QString failure = createTable(dir);
    const QFileInfo now(table);
    if (failure.isEmpty()) {
        messages.say(QCoreApplication::translate(
                         "Launcher",
                         "A new, empty phone book was made for you:\n%1\nEverything you add is kept in that file.")
                         .arg(table));
    } else if (!now.exists() && !now.isSymLink()) {
        messages.fail(QCoreApplication::translate("Launcher",
            "No phone book could be made in %1: %2").arg(dir, failure));
        return false;
    }
    // Otherwise a bank.db came there meanwhile (the menu entry started twice
    // at the first start: the other launcher made it, and says where), and
    // the program is started on it.
    return true;
}

int startProgram(Messages& messages, const QString& dir, int argc, char** argv, int firstArgument)
{
    const QString program = launcher::installed(QStringLiteral("phonebook"));
    const QByteArray programPath = QFile::encodeName(program);
    if (::chdir(QFile::encodeName(dir).constData()) != 0) {
        const int error = errno;
        messages.open(); // first: the text is the user's language's once the application stands
        messages.fail(QCoreApplication::translate("Launcher", "The phone book's folder %1 cannot be entered: %2")
                          .arg(dir, QString::fromLocal8Bit(std::strerror(error))));
        return 1;
    }
    messages.close();
    std::vector<char*> args{const_cast<char*>(programPath.constData())};
    for (int i = firstArgument; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(programPath.constData(), args.data());

    const int error = errno;
    messages.open();
    messages.fail(QCoreApplication::translate("Launcher", "%1 could not be started: %2")
                      .arg(program, QString::fromLocal8Bit(std::strerror(error))));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Messages messages(argc, argv);
    const QString dir = phonebook::menuPhoneBookFolder();
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    // The entry's actions, and a file opened with it. Anything else (the
    // program's own --help, --version) goes on to the program.
    const bool action = first == u"--print-directory" || first == u"--sync-now";
    const bool file = argc == 2 && !first.startsWith(u'-');
    if (action || file) {
        if (!ensureTable(messages, dir))
            return 1;
        if (first == u"--print-directory")
            return launcher::printDirectory(messages, dir);
        if (first == u"--sync-now")
            return launcher::syncNow(messages, dir);
        switch (launcher::importContacts(messages, first, dir)) {
        case launcher::AfterImport::StartProgram:
            return startProgram(messages, dir, argc, argv, argc);
        case launcher::AfterImport::Done:
            return 0;
        case launcher::AfterImport::Failed:
            return 1;
        }
    }
    if (!ensureTable(messages, dir))
        return 1;
    return startProgram(messages, dir, argc, argv, 1);
}
