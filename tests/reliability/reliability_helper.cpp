// The other program the reliability tests run beside themselves.
//
//   reliability_helper write TAG [COUNT [wait]]
//       Posts writtenEntry(TAG, 0), (TAG, 1), ... through the program's own
//       table (bank.db in the working directory), COUNT of them or until
//       killed. After each post() has returned it writes the entry's number and
//       a newline to stdout in one write(), so a line the parent reads is an
//       entry the table said was stored. With "wait" it first waits for a line
//       on stdin, so that several writers can be let go together, and leaves
//       a millisecond between posts: a writer that never lets go of the file
//       keeps the other waiting to the end, and nothing would interleave.
//       A save the table refuses because the other writer kept the file
//       locked past the busy timeout is saved again, as the user told to
//       try again would; the entry stays pending in between, so a refused
//       save that had stored something would show as a doubled entry. How
//       many saves were tried again goes to stderr ("tried again N") at the
//       end.
//
//   reliability_helper hold
//       Opens bank.db as another program would, takes the write lock with
//       BEGIN EXCLUSIVE, writes "held" and keeps the lock until stdin closes.

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "tests/reliability/WrittenEntries.h"
#include "testkit/TableActions.h"

#include <QCoreApplication>
#include <QTextStream>

#include <SQLiteCpp/Database.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

bool writeAll(const QByteArray& bytes)
{
    return ::write(STDOUT_FILENO, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
}

// The table's wording for a file another program kept locked past the busy
// timeout.
bool isBusy(const platform::Error& e)
{
    return e.message().contains(QStringLiteral("is in use by another program"));
}

// Runs `action`, again while it fails only because the file is busy: up to
// kTries times, each after the table's whole busy timeout, so minutes.
template <typename Action>
void untilNotBusy(Action action, long& triedAgain)
{
    constexpr int kTries = 30;
    for (int tried = 1;; ++tried) {
        try {
            action();
            return;
        } catch (const platform::Error& e) {
            if (!isBusy(e) || tried == kTries)
                throw;
            ++triedAgain;
        }
    }
}

int writeEntries(const QString& tag, long count, bool wait)
{
    if (wait) {
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
    }
    platform::db::Table table;
    phonebook::configureTable(table);
    long triedAgain = 0;
    const auto reportTriedAgain = [&] { std::cerr << "tried again " << triedAgain << std::endl; };
    try {
        untilNotBusy([&] { table.open(); }, triedAgain);
        for (long i = 0; count < 0 || i < count; ++i) {
            const testing_support::Entry e = reliability::writtenEntry(tag, int(i));
            try {
                testing_support::saveEntry(table, e);
            } catch (const platform::Error& refused) {
                if (!isBusy(refused))
                    throw;
                ++triedAgain;
                untilNotBusy([&] { table.post(); }, triedAgain);
            }
            if (!writeAll(e.num.toUtf8() + '\n'))
                return 3;
            // Now and then what the list command does: the visible rows listed
            // anew, reading the file while someone else may be writing it.
            if (i % 25 == 24)
                untilNotBusy([&] { table.setFiltered(false); }, triedAgain);
            if (wait)
                ::usleep(1000);
        }
    } catch (...) {
        reportTriedAgain();
        throw;
    }
    reportTriedAgain();
    return 0;
}

int hold()
{
    // Waits for a reader, as a program setting a busy timeout does: the
    // table may be listing rows on a connection of its own.
    SQLite::Database db("bank.db", SQLite::OPEN_READWRITE, 5000);
    db.exec("BEGIN EXCLUSIVE");
    if (!writeAll("held\n"))
        return 3;
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    db.exec("ROLLBACK");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == u"write" && args.size() >= 2)
            return writeEntries(args[1], args.size() > 2 ? args[2].toLong() : -1, args.value(3) == u"wait");
        if (args.value(0) == u"hold")
            return hold();
    } catch (const platform::Error& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    std::cerr << "usage: reliability_helper write TAG [COUNT [wait]] | hold" << std::endl;
    return 1;
}
