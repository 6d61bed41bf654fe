#include "packaging/launcher/DesktopActions.h"

#include "packaging/launcher/Messages.h"
#include "packaging/launcher/RunningProgram.h"
#include "packaging/launcher/ToolRun.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace launcher {
namespace {

// The tool tells a format by the file's name; a file opened through the
// entry's vCard types may have none it knows, and is a vCard.
QStringList formatFor(const QString& file)
{
    for (const char* known : {".vcf", ".vcard", ".csv"}) {
        if (file.endsWith(QLatin1StringView(known), Qt::CaseInsensitive))
            return {};
    }
    return {QStringLiteral("--format"), QStringLiteral("vcard")};
}

// The user's documents folder as xdg-user-dirs names it (in the user's
// language), else Qt's idea of it, else the home folder.
QString documentsFolder()
{
    QProcess ask;
    ask.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DOCUMENTS")});
    if (ask.waitForFinished(5000) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0) {
        const QString said = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
        if (QDir::isAbsolutePath(said) && QFileInfo(said).isDir())
            return said;
    }
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(qt).isDir() ? qt : QDir::homePath();
}

} // namespace

AfterImport importContacts(Messages& messages, const QString& file, const QString& folder)
{
    // Every way through ends in a box; the application first, so that the
    // tool's problems below are put in the user's language too.
    messages.open();
    // Absolute, so that no name is taken for an option or for "-".
    const QString path = QFileInfo(file).absoluteFilePath();
    const QString name = QFileInfo(path).fileName();
    const QStringList options = formatFor(path);
    const ToolRun dry = runTool(QStringList{QStringLiteral("import"), QStringLiteral("--dry-run")} + options
                                + QStringList{QStringLiteral("--"), path, folder});
    if (!dry.ran || dry.exitCode != 0) {
        messages.fail(QCoreApplication::translate("Launcher", "%1 cannot be imported: %2\nNothing was written.").arg(name, dry.problem));
        return AfterImport::Failed;
    }
    // Nothing to add (every card there already, or none readable): said, and
    // nothing asked.
    if (dry.out.startsWith(QLatin1StringView("would add 0 "))) {
        messages.fail(QCoreApplication::translate("Launcher", "%1 cannot be imported: %2\nNothing was written.").arg(name, dry.out));
        return AfterImport::Failed;
    }
    if (!messages.ask(QCoreApplication::translate("Launcher", "Import the contacts in %1 into the phone book?\n\n%2").arg(name, dry.out)))
        return AfterImport::Done;
    const ToolRun done = runTool(QStringList{QStringLiteral("import")} + options + QStringList{QStringLiteral("--"), path, folder});
    if (!done.ran || done.exitCode != 0) {
        messages.fail(QCoreApplication::translate("Launcher", "%1 cannot be imported: %2\nNothing was written.").arg(name, done.problem));
        return AfterImport::Failed;
    }
    if (programRunningIn(installed(QStringLiteral("phonebook")), folder)) {
        messages.say(done.out);
        return AfterImport::Done;
    }
    return AfterImport::StartProgram;
}

int printDirectory(Messages& messages, const QString& folder)
{
    const QString documents = documentsFolder();
    const QString stem = QStringLiteral("Phone book %1").arg(QDate::currentDate().toString(Qt::ISODate));
    QString pdf = QDir(documents).filePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo(pdf).exists() || QFileInfo(pdf).isSymLink(); ++n)
        pdf = QDir(documents).filePath(QStringLiteral("%1 (%2).pdf").arg(stem).arg(n));
    const ToolRun made = runTool({QStringLiteral("export"), QStringLiteral("--"), pdf, folder});
    if (!made.ran || made.exitCode != 0) {
        messages.open(); // first: the text is the user's language's once the application stands
        messages.fail(QCoreApplication::translate("Launcher", "The directory could not be written: %1").arg(made.problem));
        return 1;
    }
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {pdf})) {
        messages.open();
        messages.say(QCoreApplication::translate("Launcher", "The directory was written to %1; no program could be started to show it.").arg(pdf));
        return 0;
    }
    return 0;
}

int syncNow(Messages& messages, const QString& folder)
{
    // No URL: the tool takes the address book a first sync set up, and no
    // folder: in the phone book's own folder it takes that phone book.
    messages.open(); // it ends in a box either way; first, for the user's language
    const ToolRun synced = runTool({QStringLiteral("sync")}, folder);
    if (!synced.ran || synced.exitCode != 0) {
        messages.fail(QCoreApplication::translate("Launcher", "The phone book could not be synced: %1").arg(synced.problem));
        return 1;
    }
    messages.say(synced.out);
    return 0;
}

} // namespace launcher
