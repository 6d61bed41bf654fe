/*
 * Makes each kind of bad or awkward "bank.db" on disk, takes the fault away again, and says how
 * the program should have met it. The constructor of BadFile and its heal() are two switches over
 * the same Fault, so a new fault needs a branch in both and a row in faultCases(). A test builds
 * the file, snapshots the folder, runs a step and hands the message with both snapshots to
 * faultsInFailure(). What it finds travels as Findings: runAndReport() is the outermost call, and
 * runWherePermissionsBind() inside it may do the work in a child process and bring the result back
 * as bytes.
 */
#include "tests/reliability/BadFiles.h"

#include "data/PhoneBookFile.h"
#include "tests/support/TableFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace reliability {
namespace {

// A fixture that cannot be made throws instead of using a Qt Test macro, because those macros only
// return from the function they stand in. The exception also works in the child process, where it
// is turned into a failure.
[[noreturn]] void cannot(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

void insertResident(const QString& path, const QString& table = QStringLiteral("bank"))
{
    testing_support::insertEntries(path, {residentEntry()}, table);
}

// A file made by some other tool: rollback journal, whatever schema it likes.
void makeForeignFile(const QString& path, const QString& schema)
{
    // The connection closes when the function returns, so the file is complete before the caller
    // opens it again to insert.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(schema.toStdString());
}

// The table tool makes files with a rollback journal; older files and other
// tools' may use a write-ahead log.
void useWriteAheadLog(const QString& file)
{
    // The journal mode is stored in the file itself, so it outlasts this short connection and
    // holds for whoever opens the file next.
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode = WAL");
}

// The target is stored as plain text and is not checked. A relative one is resolved from the
// folder the link is in, which is how the loop and the dangling link are made.
void makeLink(const QString& target, const QString& link)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        cannot(QStringLiteral("symlink %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
}

void makePhoneBook(const QString& path)
{
    phonebook::createTableFile(path);
    insertResident(path);
}

// Throws on failure, so the constructor and heal() never go on with the wrong permissions.
void setMode(const QString& path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        cannot(QStringLiteral("chmod %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

Entry residentEntry()
{
    return {QStringLiteral("02188776655"), QStringLiteral("Ali"), QStringLiteral("Karimi"), QStringLiteral("Tehran")};
}

// Differs from residentEntry() in every field, so a search for the resident's family cannot match
// it.
Entry typedEntry()
{
    return {QStringLiteral("09121234567"), QStringLiteral("Sara"), QStringLiteral("Ahmadi"), QStringLiteral("Tabriz")};
}

// Collects faults instead of stopping at the first, so one bad message can give up to four lines,
// each starting with the step's name.
QStringList faultsInFailure(const FaultCase& c, const QString& step, const QString& message, const QString& file,
                            const FolderSnapshot& before, const FolderSnapshot& after)
{
    QStringList faults;
    if (!message.startsWith(QStringLiteral("Table1: ")))
        faults << QStringLiteral("%1: not the table's message: %2").arg(step, message);
    // The problem is empty for the usable files. They have no expected wording, and the caller
    // reports any message about them as a failure in itself.
    if (!c.problem.isEmpty() && !message.contains(c.problem))
        faults << QStringLiteral("%1: does not say \"%2\": %3").arg(step, c.problem, message);
    if (c.namesFile && !message.contains(file))
        faults << QStringLiteral("%1: does not name %2: %3").arg(step, file, message);
    const QString change = describeChange(before, after);
    if (!change.isEmpty())
        faults << QStringLiteral("%1 failed and still changed the folder: %2").arg(step, change);
    return faults;
}

// Built on the first call and kept, so references into it stay valid for the whole run. For
// example, the row for ReadOnlyFile reads true, false, true, true, true: its messages name the
// file, the program cannot use it, it must end unchanged, it needs a user whom permissions bind,
// and it can be healed. MissingField is the one row that cannot be healed.
const std::vector<FaultCase>& faultCases()
{
    // problem, namesFile, usable, untouched, permission, healable
    static const std::vector<FaultCase> cases{
        {Fault::Missing, "no bank.db", QStringLiteral("was not found"), true, false, true, false, true},
        {Fault::Empty, "0-byte file", QStringLiteral("is empty"), true, false, true, false, true},
        {Fault::RandomBytes, "random bytes", QStringLiteral("is not a phone-book table file"), true, false, true, false, true},
        {Fault::Truncated, "truncated", QStringLiteral("is damaged"), true, false, true, false, true},
        {Fault::NoTable, "no table bank", QStringLiteral("holds no table named bank"), true, false, true, false, true},
        // The table opens; only what needs the missing field fails, and the
        // searches, the list and the delete go on working on the rest.
        {Fault::MissingField, "no field add", QStringLiteral("Field 'add' not found"), false, false, false, false, false},
        {Fault::OtherLetterCase, "fields in other letter case", QString(), false, true, false, false, true},
        {Fault::Folder, "folder named bank.db", QStringLiteral("is a folder"), true, false, true, false, true},
        {Fault::ReadOnlyFile, "read-only file", QStringLiteral("is read-only"), true, false, true, true, true},
        {Fault::ReadOnlyFolder, "read-only folder", QStringLiteral("read-only"), true, false, true, true, true},
        {Fault::HeldWal, "held by another writer (write-ahead journal)",
         QStringLiteral("is in use by another program"), true, false, true, false, true},
        {Fault::HeldRollback, "held by another writer (rollback journal)",
         QStringLiteral("is in use by another program"), true, false, true, false, true},
        {Fault::NamedPipe, "named pipe", QStringLiteral("is a named pipe (FIFO), not a phone-book table file"), true,
         false, true, false, true},
        {Fault::LinkToDevice, "link to /dev/zero",
         QStringLiteral("is a symbolic link to /dev/zero, a device, not a phone-book table file"), true, false, true,
         false, true},
        {Fault::LinkLoop, "link loop", QStringLiteral("is a symbolic link that goes round a loop of links"), true,
         false, true, false, true},
        {Fault::DanglingLink, "link to nothing", QStringLiteral("which does not exist"), true, false, true, false, true},
        {Fault::LinkToPhoneBook, "link to a phone book", QString(), false, true, false, false, true},
    };
    return cases;
}

void addFaultRows()
{
    // The name and type must match the QFETCH(int, index) of the test. Passing an index avoids
    // having to make FaultCase known to Qt's meta-type system.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < faultCases().size(); ++i)
        QTest::newRow(faultCases()[i].name) << int(i);
}

// Expects an existing folder with no "bank.db" in it. If a branch throws, the destructor does not
// run, so the steps that take permissions away come last in their branches.
BadFile::BadFile(Fault fault, const QString& dir) : fault_(fault), dir_(dir)
{
    const QString file = path();
    switch (fault) {
    case Fault::Missing:
        break;
    case Fault::Empty: {
        QFile f(file);
        // Opening for writing creates the file; with nothing written it stays at 0 bytes.
        if (!f.open(QIODevice::WriteOnly))
            cannot(f.errorString());
        break;
    }
    case Fault::RandomBytes: {
        // The seed is fixed, so every run gets the same bytes and a failure can be repeated.
        QRandomGenerator random(20240607);
        QByteArray bytes(16384, Qt::Uninitialized);
        // The array starts uninitialized and this loop sets every byte. The bound is exclusive, so
        // the values run from 0 to 255.
        for (char& b : bytes)
            b = char(random.bounded(256));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            cannot(f.errorString());
        break;
    }
    case Fault::Truncated: {
        phonebook::createTableFile(file);
        std::vector<Entry> old;
        // A hundred entries make the file several pages long, so the cut leaves a good beginning
        // with the rest gone.
        for (int i = 0; i < 100; ++i)
            old.push_back(writtenEntry(QStringLiteral("old"), i));
        testing_support::insertEntries(file, old);
        QFile f(file);
        // With 4096-byte pages, a file of 40960 bytes becomes 20480 + 100 = 20580 bytes: five
        // whole pages and 100 bytes of the sixth. The header survives, so the file still looks
        // like SQLite but is shorter than it claims.
        if (!f.resize(f.size() / 2 + 100)) // cut in the middle of a page
            cannot(f.errorString());
        break;
    }
    case Fault::NoTable:
        // The fields are all there and a row follows, so the table's name is the only thing wrong.
        // "add" is quoted because ADD is an SQL keyword.
        makeForeignFile(file, QStringLiteral("CREATE TABLE other (num TEXT, name TEXT, family TEXT, \"add\" TEXT)"));
        insertResident(file, QStringLiteral("other"));
        break;
    case Fault::MissingField: {
        makeForeignFile(file, QStringLiteral("CREATE TABLE bank (num TEXT, name TEXT, family TEXT)"));
        const Entry e = residentEntry();
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        // The row is inserted by hand with three values, since this table has no field for the
        // fourth. Parameters count from 1.
        SQLite::Statement insert(db, "INSERT INTO bank (num, name, family) VALUES (?, ?, ?)");
        insert.bind(1, e.num.toStdString());
        insert.bind(2, e.name.toStdString());
        insert.bind(3, e.family.toStdString());
        insert.exec();
        break;
    }
    case Fault::OtherLetterCase:
        // SQLite compares table and field names without regard to ASCII letter case, so this file
        // answers to the usual names.
        makeForeignFile(file, QStringLiteral("CREATE TABLE BANK (Num TEXT, NAME TEXT, Family TEXT, \"ADD\" TEXT)"));
        insertResident(file, QStringLiteral("BANK"));
        break;
    case Fault::Folder:
        if (!QDir(dir_).mkdir(QStringLiteral("bank.db")))
            cannot(QStringLiteral("mkdir %1").arg(file));
        break;
    case Fault::ReadOnlyFile:
        makePhoneBook(file);
        // Comes after the insert, which needs a writable file.
        setMode(file, 0444);
        break;
    case Fault::ReadOnlyFolder:
        // A write-ahead log, which cannot even be read without the files it
        // makes beside the table.
        makePhoneBook(file);
        useWriteAheadLog(file);
        // Comes last, because making the file and switching its journal both create files in this
        // folder. The execute bits stay, so the file inside can still be reached.
        setMode(dir_, 0555);
        break;
    case Fault::HeldWal:
        makePhoneBook(file);
        useWriteAheadLog(file);
        // Started only when the journal mode is set and that connection closed, because the mode
        // cannot be changed while another program holds the lock. With a write-ahead log, the
        // holder's BEGIN EXCLUSIVE still lets others read.
        startHolder();
        break;
    case Fault::NamedPipe:
        // Only the name is created. Opening the pipe here would block until something opened its
        // other end.
        if (::mkfifo(QFile::encodeName(file).constData(), 0644) != 0)
            cannot(QStringLiteral("mkfifo %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
        break;
    case Fault::LinkToDevice:
        makeLink(QStringLiteral("/dev/zero"), file);
        break;
    case Fault::LinkLoop:
        // Resolved from its own folder, "bank.db" is the link itself, so following it never ends.
        makeLink(QStringLiteral("bank.db"), file);
        break;
    case Fault::DanglingLink:
        // The folder "gone" is never made, so the target does not exist.
        makeLink(QStringLiteral("gone/bank.db"), file);
        break;
    case Fault::LinkToPhoneBook:
        if (!QDir(dir_).mkdir(QStringLiteral("real")))
            cannot(QStringLiteral("mkdir real in %1").arg(dir_));
        makePhoneBook(QDir(dir_).filePath(QStringLiteral("real/bank.db")));
        {
            // A rollback journal, as other tools' files have: no write-ahead
            // log and index appear beside the file while it is open.
            SQLite::Database db(QDir(dir_).filePath(QStringLiteral("real/bank.db")).toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA journal_mode = DELETE");
        }
        makeLink(QStringLiteral("real/bank.db"), file);
        break;
    case Fault::HeldRollback:
        makePhoneBook(file);
        {
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
            // Under a rollback journal the holder's exclusive lock keeps readers out as well as
            // writers, unlike in the HeldWal case.
            db.exec("PRAGMA journal_mode = DELETE");
        }
        startHolder();
        break;
    }
}

BadFile::~BadFile()
{
    // The holder is still there only if heal() did not end it. It is killed and waited for first,
    // so no process has the files open when the folder is removed.
    if (holder_) {
        holder_->kill();
        holder_->waitForFinished();
    }
    // The results of both chmod calls are ignored, since a destructor should not throw. After
    // heal() they only set the same modes again.
    if (fault_ == Fault::ReadOnlyFolder)
        ::chmod(QFile::encodeName(dir_).constData(), 0700);
    if (fault_ == Fault::ReadOnlyFile)
        ::chmod(QFile::encodeName(path()).constData(), 0644);
}

QString BadFile::path() const
{
    return QDir(dir_).filePath(QStringLiteral("bank.db"));
}

void BadFile::startHolder()
{
    holder_ = std::make_unique<QProcess>();
    // The helper opens "bank.db" by its bare name, so it must start in this folder.
    holder_->setWorkingDirectory(dir_);
    holder_->start(helperProgram(), {QStringLiteral("hold")});
    QByteArray said;
    // The line may arrive in pieces, so reading goes on until the newline. Each wait lasts up to
    // ten seconds and also ends if the helper exits.
    while (!said.contains('\n') && holder_->waitForReadyRead(10000))
        said += holder_->readAllStandardOutput();
    // The helper writes this line only after taking the lock, so once it has arrived the file is
    // certainly held. Anything else is reported with what the helper wrote to stderr.
    if (said != "held\n")
        cannot(QStringLiteral("the other writer did not take the lock: %1 %2")
                   .arg(QString::fromUtf8(said), QString::fromLocal8Bit(holder_->readAllStandardError())));
}

// A replaced file starts as a fresh phone book, while the read-only and held ones keep the
// resident entry. Callers must therefore read the file afterwards to learn what it holds.
void BadFile::heal()
{
    const QString file = path();
    switch (fault_) {
    case Fault::Missing:
        phonebook::createTableFile(file);
        break;
    case Fault::Empty:
    case Fault::RandomBytes:
    case Fault::Truncated:
    case Fault::NoTable:
        if (!QFile::remove(file))
            cannot(QStringLiteral("remove %1").arg(file));
        phonebook::createTableFile(file);
        break;
    case Fault::Folder:
        // rmdir removes only an empty folder, so it fails if something was created inside.
        if (!QDir(dir_).rmdir(QStringLiteral("bank.db")))
            cannot(QStringLiteral("rmdir %1").arg(file));
        phonebook::createTableFile(file);
        break;
    case Fault::NamedPipe:
    case Fault::LinkToDevice:
    case Fault::LinkLoop:
    case Fault::DanglingLink:
        // unlink removes the name itself and does not follow a link, so /dev/zero is left alone.
        if (::unlink(QFile::encodeName(file).constData()) != 0)
            cannot(QStringLiteral("unlink %1").arg(file));
        phonebook::createTableFile(file);
        break;
    case Fault::ReadOnlyFile:
        setMode(file, 0644);
        break;
    case Fault::ReadOnlyFolder:
        setMode(dir_, 0700);
        break;
    case Fault::HeldWal:
    case Fault::HeldRollback:
        // Closing its stdin is the signal to finish: the helper's read returns 0, it rolls back
        // and exits with 0. As it wrote nothing, the entries are unchanged.
        holder_->closeWriteChannel();
        if (!holder_->waitForFinished(10000) || holder_->exitCode() != 0)
            cannot(QStringLiteral("the other writer did not finish: %1")
                       .arg(QString::fromLocal8Bit(holder_->readAllStandardError())));
        // Leaves the destructor nothing to kill.
        holder_.reset();
        break;
    case Fault::MissingField:
        // cannot() does not return, so this case does not fall into the next.
        cannot(QStringLiteral("a table missing a field cannot be mended under the open table"));
    case Fault::OtherLetterCase:
    case Fault::LinkToPhoneBook:
        break;
    }
}

// Asks the system instead of comparing user ids. For root, access() grants writing even with mode
// 0444, so the answer is false and the test is skipped. Faults not made with permissions give
// true.
bool BadFile::permissionsBind() const
{
    if (fault_ == Fault::ReadOnlyFile)
        return ::access(QFile::encodeName(path()).constData(), W_OK) != 0;
    if (fault_ == Fault::ReadOnlyFolder)
        return ::access(QFile::encodeName(dir_).constData(), W_OK) != 0;
    return true;
}

namespace {

// Fields are written in the same order in which deserialize() reads them; a new member of Findings
// must be added to both.
QByteArray serialize(const Findings& findings)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << findings.failures << findings.notes << findings.skipped;
    return bytes;
}

Findings deserialize(const QByteArray& bytes)
{
    Findings findings;
    QDataStream in(bytes);
    in >> findings.failures >> findings.notes >> findings.skipped;
    return findings;
}

} // namespace

std::optional<Unprivileged> unprivilegedUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    // getpwnam returns a pointer to storage that later calls may overwrite, so the ids are copied
    // out.
    return Unprivileged{nobody->pw_uid, nobody->pw_gid};
}

bool becomeUser(const Unprivileged& user)
{
    // The order matters: once setuid has given up root, the groups can no longer be changed. The
    // chain stops at the first call that fails, leaving its errno for the caller's message. The
    // step cannot be undone, hence the child process.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0 && ::geteuid() != 0;
}

Findings runWherePermissionsBind(const std::function<Findings()>& work)
{
    // Without root the work runs directly, and an exception from it goes on to the caller.
    if (::geteuid() != 0)
        return work();

    Findings findings;
    const std::optional<Unprivileged> nobody = unprivilegedUser();
    if (!nobody) {
        findings.skipped = QStringLiteral("running as root, and there is no user \"nobody\" to run as");
        return findings;
    }

    bool ok = false;
    QString why;
    // The child has its own copy of memory, so anything the work changes through its captures is
    // lost. Only the returned bytes reach this process.
    const QByteArray bytes = testing_support::runInChild(
        [&] {
            Findings result;
            if (!becomeUser(*nobody)) {
                result.skipped = QStringLiteral("running as root, and could not become \"nobody\": %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
            } else {
                try {
                    // Caught here so that a failed fixture comes back as an ordinary failure with
                    // its text.
                    result = work();
                } catch (const std::exception& e) {
                    result.failures << QStringLiteral("as \"nobody\": %1").arg(QString::fromLocal8Bit(e.what()));
                }
            }
            return serialize(result);
        },
        &ok, &why);
    // A child that did not deliver its result counts as a failure, not as a skip.
    if (!ok) {
        findings.failures << QStringLiteral("running as \"nobody\": %1").arg(why);
        return findings;
    }
    findings = deserialize(bytes);
    // Put first, so the log explains the change of user before the notes of the work itself.
    findings.notes.prepend(QStringLiteral("run as the user \"nobody\": file permissions do not bind root"));
    return findings;
}

// QFAIL, QSKIP and QVERIFY2 return from this function only, not from the test that called it, so
// code after the call would still run.
void runAndReport(const std::function<Findings()>& work)
{
    Findings f;
    try {
        f = work();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // Logged before the skip and the verdict, either of which may end the function.
    for (const QString& note : f.notes)
        qInfo("%s", qPrintable(note));
    if (!f.skipped.isEmpty())
        QSKIP(qPrintable(f.skipped));
    // An empty list passes; otherwise all failures appear in one message, one to a line.
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(QStringLiteral("\n  "))));
}

} // namespace reliability
