#pragma once

#include "tests/reliability/WrittenEntries.h"
#include "tests/support/Folders.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class QProcess;

namespace reliability {

// Everything that can be wrong with the file "bank.db" the program finds in
// its working directory.
enum class Fault {
    Missing,         // no "bank.db"
    Empty,           // a 0-byte file
    RandomBytes,     // not an SQLite file at all
    Truncated,       // a phone book cut off half-way
    NoTable,         // an SQLite file without the table `bank`
    MissingField,    // `bank` without the field `add`
    OtherLetterCase, // BANK (Num, NAME, Family, "ADD"): must simply work
    Folder,          // a directory named "bank.db"
    ReadOnlyFile,    // a good phone book the user may not write
    ReadOnlyFolder,  // a good phone book in a folder the user may not write
    HeldWal,         // another writer holds the write lock of a write-ahead-journal file
    HeldRollback,    // another writer holds the lock of a rollback-journal file
    NamedPipe,       // a FIFO named "bank.db": SQLite alone would wait on it for ever
    LinkToDevice,    // a symbolic link to /dev/zero
    LinkLoop,        // a symbolic link to itself
    DanglingLink,    // a symbolic link to nothing
    LinkToPhoneBook, // a symbolic link to a good phone book elsewhere: must simply work
};

struct FaultCase {
    Fault fault;
    const char* name;
    QString problem;  // what every message about it must say
    bool namesFile;   // the messages name the file and its folder
    bool usable;      // the program must work with the file as it is
    bool untouched;   // the file and folder end byte-for-byte as they were
    bool permission;  // made with permissions, which need a user they bind
    bool healable;    // the fault can go away while the program runs
};

const std::vector<FaultCase>& faultCases();

// The rows of a test over every fault: the column "index" into faultCases(),
// the fault's name as the row's tag.
void addFaultRows();

// The entry every fixture that holds a table holds, so searches, the list and
// the delete have something to work on.
Entry residentEntry();

// The entry the user types and saves over each bad file.
Entry typedEntry();

// A bad "bank.db" in `dir`, made on construction (throws std::runtime_error if
// it cannot be). The destructor undoes whatever would stop the folder from
// being removed: permissions, the other writer.
class BadFile {
public:
    BadFile(Fault fault, const QString& dir);
    ~BadFile();
    BadFile(const BadFile&) = delete;
    BadFile& operator=(const BadFile&) = delete;

    QString path() const;

    // Takes the fault away as the user would: creates the missing phone book,
    // puts a good one in place of an unusable file, gives back the write
    // permission, lets the other writer finish. Not for MissingField: a table
    // the program has open keeps the fields it had.
    void heal();

    // For a permission fault: whether it really stops this process (nothing
    // stops root).
    bool permissionsBind() const;

private:
    void startHolder();

    Fault fault_;
    QString dir_;
    std::unique_ptr<QProcess> holder_;
};

using testing_support::describeChange;
using testing_support::FolderSnapshot;
using testing_support::snapshotFolder;

// What is wrong with `message`, the error a step named `step` showed for the
// fault `c`, the file being `file` (as the program describes it) and the
// folder having gone from `before` to `after`: it must be the table's
// ("Table1: ..."), say the problem, name the file where the file is the
// problem, and the failure must have changed nothing on disk. Empty when it
// is all as it must be.
QStringList faultsInFailure(const FaultCase& c, const QString& step, const QString& message, const QString& file,
                            const FolderSnapshot& before, const FolderSnapshot& after);

// What a check found, in a form that can cross from a child process.
struct Findings {
    QStringList failures;
    QStringList notes;
    QString skipped; // why the check could not be made here
};

// File permissions do not bind root: a test run by root checks them as the
// user "nobody". Nothing when there is no such user.
struct Unprivileged {
    uid_t uid;
    gid_t gid;
};
std::optional<Unprivileged> unprivilegedUser();
// Becomes that user, root's groups dropped: for a child process, before it
// does anything else. False when it could not.
bool becomeUser(const Unprivileged& user);

// Runs `work` where permissions bind: in this process when it is not root,
// otherwise in a forked child that has become the user "nobody" (which makes
// its own temporary folders). Skipped, with the reason, when neither is
// possible.
Findings runWherePermissionsBind(const std::function<Findings()>& work);

// Runs `work` and reports what it found to Qt Test: the notes logged, a skip
// skipped with its reason, any failure (or an exception) failing the test with
// every failure listed. Call it last in a test function.
void runAndReport(const std::function<Findings()>& work);

} // namespace reliability
