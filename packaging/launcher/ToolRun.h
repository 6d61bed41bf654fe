#pragma once

#include <QString>
#include <QStringList>

namespace launcher {

// What one run of the table tool said.
struct ToolRun {
    bool ran = false;  // it started and ended by itself
    int exitCode = -1;
    QString out;       // its summary, trimmed
    QString problem;   // its one line on standard error without "phonebook-db: ", or why it did not run
};

// Runs phonebook-db (found beside the program) with `arguments`, in
// `workingDir` when one is given, and waits for it. It runs in a session of its own, with no terminal: started from a
// terminal, a sync must not stop to ask for a password there, unseen behind
// the box the launcher shows.
ToolRun runTool(const QStringList& arguments, const QString& workingDir = {});

// The program or the tool, found from where this launcher is (the link
// /proc/self/exe names it), so that an install put elsewhere works too.
QString installed(const QString& name);

} // namespace launcher
