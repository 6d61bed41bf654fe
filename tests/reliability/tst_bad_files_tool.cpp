// phonebook-db's commands over what the program may find instead of a table file
// (BadFiles.h) and over paths SQLite cannot open: each command says what is
// really wrong in one line, at once (a named pipe used to hang check for
// ever), and changes nothing.

#include "data/PhoneBookFile.h"
#include "tests/reliability/BadFiles.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace reliability;
using testing_support::TempTable;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

// The tool as a user runs it, as `asUser` when given (through setpriv).
Run tool(const QStringList& args, const QString& asUser = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = qEnvironmentVariable("PHONEBOOK_DB_TOOL");
    if (asUser.isEmpty())
        process.start(program, args);
    else
        process.start(QStringLiteral("setpriv"), QStringList{"--reuid=" + asUser, "--regid=" + asUser, "--clear-groups",
                                                             program} + args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish within 20 s")};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Sets `user` to what tool() runs as so that permissions bind: as root,
// "nobody" (through setpriv), to whom `paths` are handed first; nothing when
// this test is not root. `skip` says why that cannot be done here.
void userWherePermissionsBind(const QStringList& paths, QString& user, QString& skip)
{
    if (::geteuid() != 0)
        return;
    const std::optional<Unprivileged> nobody = unprivilegedUser();
    if (!nobody || QStandardPaths::findExecutable("setpriv").isEmpty()) {
        skip = QStringLiteral("running as root, and no user \"nobody\" or no setpriv to run the tool as another user");
        return;
    }
    user = QString::number(nobody->uid);
    for (const QString& path : paths)
        QVERIFY2(::chown(QFile::encodeName(path).constData(), nobody->uid, nobody->gid) == 0, qPrintable(path));
}

const FaultCase& caseOf(Fault fault)
{
    for (const FaultCase& c : faultCases())
        if (c.fault == fault)
            return c;
    qFatal("no such fault case");
}

// Twelve Persian folder names: a path of over 500 bytes, beyond what SQLite opens.
QString deepFolder(const QString& under)
{
    QString path = under;
    for (int i = 0; i < 12; ++i)
        path += QStringLiteral("/دفترچه‌تلفن‌خانوادگی");
    if (!QDir().mkpath(path))
        qFatal("cannot make the deep folder");
    return path;
}

void setMode(const QString& path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

} // namespace

class BadFilesToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("PHONEBOOK_DB_TOOL")).isExecutable()); }

    void everyCommandSaysWhatStandsThere_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("givenAsFile"); // the file's own path given instead of its folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const QList<Fault> unfit{Fault::NamedPipe, Fault::LinkToDevice, Fault::LinkLoop, Fault::DanglingLink,
                                 Fault::Folder};
        for (const bool asFile : {false, true}) {
            const char* given = asFile ? "file" : "folder";
            for (const Fault fault : unfit) {
                if (asFile && fault == Fault::Folder)
                    continue; // a folder given is the folder that holds bank.db
                const FaultCase& c = caseOf(fault);
                for (const char* command : {"check", "index", "import", "export", "backup"})
                    QTest::addRow("%s, %s given: %s", command, given, c.name)
                        << int(fault) << command << asFile << 1 << c.problem;
                QTest::addRow("create, %s given: %s", given, c.name)
                    << int(fault) << "create" << asFile << 1 << c.problem;
            }
            for (const char* command : {"check", "index", "import", "export", "backup"})
                QTest::addRow("%s, %s given: 0-byte file", command, given)
                    << int(Fault::Empty) << command << asFile << 1 << "is empty (0 bytes), not a phone-book table file";
            QTest::addRow("create, %s given: 0-byte file", given)
                << int(Fault::Empty) << "create" << asFile << 1 << "exists already; it was left as it is";
            // A link to a table file is the table file.
            QTest::addRow("check, %s given: link to a phone book", given)
                << int(Fault::LinkToPhoneBook) << "check" << asFile << 0 << "sound: ";
            QTest::addRow("index, %s given: link to a phone book", given)
                << int(Fault::LinkToPhoneBook) << "index" << asFile << 0 << "added 0 search indexes to ";
            QTest::addRow("create, %s given: link to a phone book", given)
                << int(Fault::LinkToPhoneBook) << "create" << asFile << 1 << "exists already; it was left as it is";
        }
    }

    void everyCommandSaysWhatStandsThere()
    {
        QFETCH(int, fault);
        QFETCH(QString, command);
        QFETCH(bool, givenAsFile);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        TempTable folder({}, false);
        BadFile bad(Fault(fault), folder.dir());
        // The contact files the commands read and write, away from the folder watched.
        QTemporaryDir elsewhere;
        QFile contacts(elsewhere.filePath("in.vcf"));
        QVERIFY(contacts.open(QIODevice::WriteOnly));
        contacts.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Karimi;Ali;;;\r\nTEL:0211234567\r\nEND:VCARD\r\n");
        contacts.close();
        QStringList args{command};
        if (command == u"import")
            args << contacts.fileName();
        else if (command == u"export")
            args << elsewhere.filePath("out.vcf");
        else if (command == u"backup")
            args << elsewhere.filePath("out.db");
        args << (givenAsFile ? bad.path() : folder.dir());
        const FolderSnapshot before = snapshotFolder(folder.dir());
        const Run run = tool(args);
        QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + ": " + run.output));
        QVERIFY2(run.output.contains(said), qPrintable(run.output));
        QVERIFY2(!run.output.contains("permission"), qPrintable(run.output));
        if (command == u"create")
            QVERIFY2(run.output.contains("it was left as it is"), qPrintable(run.output));
        if (exitCode == 1) // one line, or for check the problem and the verdict
            QCOMPARE(run.output.count(u'\n'), command == u"check" ? 2 : 1);
        QCOMPARE(describeChange(before, snapshotFolder(folder.dir())), QString());
        if (exitCode == 1) // nothing written elsewhere either
            QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"in.vcf"});
    }

    void pathsSQLiteCannotOpen_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("said");
        for (const char* command : {"check", "index", "create"}) {
            QTest::addRow("%s: a path over 504 bytes", command)
                << "deep" << command << "bytes long, and SQLite opens files at paths of at most 504 bytes";
            QTest::addRow("%s: a folder that does not exist", command)
                << "missing" << command << "the folder %1/missing/folder does not exist";
            QTest::addRow("%s: a file in the path", command)
                << "through a file" << command << "cannot be reached: %1/file is a file, not a folder";
        }
    }

    // Each told as it is, where SQLite alone says "unable to open database
    // file" and the user was sent to check the permissions.
    void pathsSQLiteCannotOpen()
    {
        QFETCH(QString, where);
        QFETCH(QString, command);
        QFETCH(QString, said);
        TempTable folder({}, false);
        QString dir;
        if (where == u"deep") {
            dir = deepFolder(folder.dir());
            if (command != u"create") {
                // SQLite cannot make a file there: one made higher up is moved down.
                phonebook::createTableFile(folder.path());
                QVERIFY(QFile::rename(folder.path(), dir + "/bank.db"));
            }
        } else if (where == u"missing") {
            dir = folder.dir() + "/missing/folder";
        } else {
            QFile file(folder.dir() + "/file");
            QVERIFY(file.open(QIODevice::WriteOnly));
            dir = folder.dir() + "/file/folder";
        }
        const FolderSnapshot before = snapshotFolder(folder.dir());
        const Run run = tool({command, dir});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(QString(said).replace("%1", folder.dir())), qPrintable(run.output));
        QVERIFY2(!run.output.contains("permission"), qPrintable(run.output));
        QCOMPARE(describeChange(before, snapshotFolder(folder.dir())), QString());
    }

    void readOnlyIsNotUsableForSaving_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("writable") << "writable" << "sound: ";
        QTest::newRow("read-only file") << "file" << "is not usable for saving: the file is read-only to this user";
        QTest::newRow("read-only folder")
            << "folder" << "is not usable for saving: its folder is read-only to this user";
    }

    // A file the program can read but not save into is not "sound". Run
    // where permissions bind: as root, the folder goes to "nobody" and the
    // tool runs as that user.
    void readOnlyIsNotUsableForSaving()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        TempTable folder({{"1", "a", "b", "c"}});
        QString user, skip;
        userWherePermissionsBind({folder.dir(), folder.path()}, user, skip);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        if (kind == u"file")
            setMode(folder.path(), 0444);
        if (kind == u"folder")
            setMode(folder.dir(), 0555);
        const Run run = tool({"check", folder.dir()}, user);
        setMode(folder.dir(), 0755);
        QCOMPARE(run.exitCode, kind == u"writable" ? 0 : 1);
        QVERIFY2(run.output.contains(said), qPrintable(run.output));
        QCOMPARE(run.output.count("problem: "), kind == u"writable" ? 0 : 1);
    }

    // A folder the tool may not write in: no phone book is made, one line
    // says why, and nothing is left there. Run as "nobody" where the tool
    // runs as root, whom permissions do not bind.
    void createInAFolderItCannotWriteInLeavesNothing()
    {
        TempTable folder({}, false);
        QString user, skip;
        userWherePermissionsBind({folder.dir()}, user, skip);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        setMode(folder.dir(), 0555);
        const Run run = tool({"create", folder.dir()}, user);
        setMode(folder.dir(), 0755);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.startsWith("phonebook-db: "), qPrintable(run.output));
        QVERIFY2(run.output.contains("\"bank.db\" in " + folder.dir() + " could not be made (Permission denied)"),
                 qPrintable(run.output));
        QCOMPARE(run.output.count(u'\n'), 1);
        QCOMPARE(QDir(folder.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(BadFilesToolTest)
#include "tst_bad_files_tool.moc"
