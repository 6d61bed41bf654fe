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
// A program of its own rather than a shell script: a shell script has no way
// to show a box on every desktop without a dialog tool (zenity, kdialog) the
// package would have to depend on, while this one needs only the Qt the
// program is built on, and shows the box the program's other messages use.

#include "common/Display.h"
#include "common/Translation.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// The program and the table tool, found from where this launcher is (the
// link /proc/self/exe names it), so that an install put elsewhere works too.
QString installed(const QString& name)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(self).absolutePath() + QStringLiteral("/" PHONEBOOK_LAUNCHER_TO_BIN "/") + name);
}

// $XDG_DATA_HOME, or ~/.local/share where it is unset or not an absolute path
// (the base directory rule says to ignore a relative one; Qt 6.4's
// QStandardPaths takes it as it is, relative to wherever the menu started us).
QString dataHome()
{
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// A box needs an application object; the launcher makes one only when it has
// something to say, so that a usual start costs nothing but the exec.
class Messages {
public:
    Messages(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    void say(const QString& text) { open(); platform::ui::MessageBox::showMessage(text); }
    void fail(const QString& text) { open(); platform::ui::MessageBox::showError(text); }

    // Connects to the display, once. Where there is none, one line on
    // standard error says so and the launcher exits with status 1, as the
    // program does.
    void open()
    {
        if (!app_) {
            phonebook::startWithDisplay([&] { app_ = std::make_unique<QApplication>(argc_, argv_); });
            // The boxes bear the program's name, as its own boxes do, and
            // speak the user's language, as its own messages do.
            QCoreApplication::setApplicationName(QStringLiteral("phonebook"));
            phonebook::installTranslation();
        }
    }

    // Before the exec: the display connection must not leak into the program.
    void close() { app_.reset(); }

private:

    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
};

// Makes an empty table in `dir` with the table tool. Returns the tool's
// complaint when it could not, an empty string when it did.
QString createTable(const QString& tool, const QString& dir)
{
    if (!QDir().mkpath(dir))
        return QCoreApplication::translate("Launcher", "The folder %1 could not be made.").arg(dir);
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(tool, {QStringLiteral("create"), dir});
    if (!create.waitForFinished(-1))
        return QCoreApplication::translate("Launcher", "%1 could not be started: %2").arg(tool, create.errorString());
    if (create.exitStatus() != QProcess::NormalExit || create.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(create.readAll()).trimmed();
        return said.isEmpty() ? QCoreApplication::translate("Launcher", "%1 create %2 failed.").arg(tool, dir) : said;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    Messages messages(argc, argv);
    const QString dir = dataHome() + QStringLiteral("/phonebook");
    const QString table = dir + QStringLiteral("/bank.db");

    // Anything already named bank.db is left to the program to open or to
    // explain, a dangling link too.
    const QFileInfo existing(table);
    if (!existing.exists() && !existing.isSymLink()) {
        // A new table is made only where the box can say where it is.
        messages.open();
        const QString failure = createTable(installed(QStringLiteral("phonebook-db")), dir);
        const QFileInfo now(table);
        if (failure.isEmpty()) {
            messages.say(QCoreApplication::translate(
                             "Launcher",
                             "A new, empty phone book was made for you:\n%1\nEverything you add is kept in that file.")
                             .arg(table));
        } else if (!now.exists() && !now.isSymLink()) {
            messages.fail(QCoreApplication::translate("Launcher",
                "No phone book could be made in %1: %2").arg(dir, failure));
            return 1;
        }
        // Otherwise a bank.db came there meanwhile (the menu entry started
        // twice at the first start: the other launcher made it, and says
        // where), and the program is started on it.
    }

    const QString program = installed(QStringLiteral("phonebook"));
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
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(programPath.constData(), args.data());

    const int error = errno;
    messages.open();
    messages.fail(QCoreApplication::translate("Launcher", "%1 could not be started: %2")
                      .arg(program, QString::fromLocal8Bit(std::strerror(error))));
    return 1;
}
