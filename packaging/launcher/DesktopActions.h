#pragma once

#include <QString>

namespace launcher {

class Messages;

// What the menu entry does besides starting the program: a contacts file
// opened with it, and its two actions. Each works on the menu's phone book in
// `folder` through the table tool, and tells the user in the program's own
// boxes.

// A vCard file double-clicked or opened with Phone Book: what the import
// would do (the tool's dry run), a yes-or-no question, then the import.
// Returns true when the program is to be started on the phone book; false
// when the user said no, the file could not be imported (named with its
// reason; nothing was written), or the program already runs on the phone
// book (its grids catch up as after any other program's save).
enum class AfterImport { StartProgram, Done, Failed };
AfterImport importContacts(Messages& messages, const QString& file, const QString& folder);

// "Print the directory": the printable directory written as a PDF to the
// user's documents folder (xdg-user-dir DOCUMENTS) and opened with xdg-open.
// Returns the exit code.
int printDirectory(Messages& messages, const QString& folder);

// "Sync now": the sync that was set up (phonebook-db sync with no URL), its
// summary or its failure shown. Returns the exit code.
int syncNow(Messages& messages, const QString& folder);

} // namespace launcher
