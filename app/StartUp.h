#pragma once

class QApplication;

namespace phonebook {

// Starts what can go on while the application object is being made (it
// connects to the display): the font configuration read on a thread of its
// own. Called before the application object is made.
void startBeforeApplication();

// Prepares the application object: font stand-ins, its style, the main window alone
// deciding when the program ends, and no restart asked of a session manager.
void initApplication(QApplication& app);

// Creates the five windows in their fixed order, mainform first (its table
// and data source must exist before the grids bind to them), each other one
// hidden.
void createForms();

// Frees every window, the main window (and with it the table) last.
void destroyForms();

// Shows the main window, opens the table once the window is up, and runs the
// message loop until the main window is closed.
int run(QApplication& app);

} // namespace phonebook
