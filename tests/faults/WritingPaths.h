#pragma once

// Every way the program writes to its file, done as a person does it in the
// real windows: what leads up to the one gesture that writes, the gesture, and
// what the program must show and store whether the write worked or not.

#include "tests/support/AppFixture.h"
#include "testkit/Entry.h"
#include "tests/support/TempTable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace faults {

using testing_support::AppFixture;
using testing_support::Entry;

enum class Journal { Rollback, Wal };
const char* journalName(Journal journal);

struct WritingPath {
    const char* name;
    // Brings the windows to the moment before the gesture: typed, marked, asked.
    std::function<void(AppFixture&)> prepare;
    // The one gesture that writes; run again, it tries again.
    std::function<void(AppFixture&)> gesture;
    // Whether the program said the write was done (the add window's message,
    // or simply no error for a gesture that says nothing when it works).
    std::function<bool(const AppFixture&)> reported;
    // After a failure: what the user typed or marked is still there to try again.
    std::function<QString(const AppFixture&)> inputLost;
    // The file's entries once the write is done.
    std::vector<Entry> after;
};

// The entries every path starts from.
const std::vector<Entry>& startingEntries();

// add, edit, insert, grid-delete, search-delete.
const std::vector<WritingPath>& writingPaths();

// A fresh program over a fresh file of startingEntries() in the given mode,
// the table open, as start-up leaves it.
std::unique_ptr<AppFixture> startProgram(Journal journal);

// A phone book of startingEntries() in `dir` as the table tool makes one, in
// the given mode, with or without its search indexes.
void writeStartingFile(const QString& dir, Journal journal, bool withIndexes);

// The file as another program finds it now.
struct FileState {
    QString integrity;
    std::vector<Entry> entries;
    QString error; // when it could not be read at all
};
FileState readTable(const QString& path);

using testing_support::describe;

// What every grid on screen shows, row by row (the list window's grid after
// the list command).
std::vector<Entry> listShown();

// Which of `count` fault points to try: all of them when PHONEBOOK_FAULTS_FULL
// is set (unless `alwaysSample`), else about `sample` spread evenly from a
// random start drawn from `seed`.
std::vector<long> faultPoints(long count, long sample, unsigned seed, bool alwaysSample = false);
bool fullSweep();
// How many fault points a path tries when not sweeping in full
// (PHONEBOOK_FAULTS_SAMPLE, 12 unless set).
long sampleSize();
// A path makes thousands of allocations, most of them alike; even the full
// sweep tries a spread of them (PHONEBOOK_FAULTS_ALLOCATIONS, 400 unless set).
long allocationSample();

// Drops the offscreen platform's notes that it cannot raise a window or pass
// size hints on; thousands of runs would otherwise use up Qt Test's limit of
// warnings, after which it prints nothing, the figures included. Call from
// initTestCase(), once Qt Test has its own handler in place.
void quietOffscreenNotes();

// A grid that cannot read a cell to show it (here: the fault fell on the read
// after the change was written) reports that too, in a box that says so; it
// is not about the change.
bool isReadReport(const QString& text);
// The error boxes shown that are about the change itself.
QStringList boxesAboutTheChange(const AppFixture& app);
unsigned runSeed(); // PHONEBOOK_FAULTS_SEED, or a random one; printed once

} // namespace faults
