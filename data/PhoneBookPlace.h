#pragma once

#include <QString>

namespace phonebook {

// Where the phone book the menu opens lives: bank.db in
// $XDG_DATA_HOME/phonebook, that is ~/.local/share/phonebook unless set. The
// launcher starts the program there, the table tool takes it when it is given
// no folder and the current one holds no bank.db, the sync units keep it in
// step, and every "not found" message names it.

// The folder. An XDG_DATA_HOME that is not an absolute path is ignored, as the
// XDG base directory rules ask (Qt 6.4's QStandardPaths takes it as it is,
// relative to wherever the program was started).
QString menuPhoneBookFolder();

// The table file in that folder.
QString menuPhoneBookFile();

// Whether `path` names the menu's phone book (the same path once cleaned; a
// link to it is another name, and is not taken for it).
bool isMenuPhoneBook(const QString& path);

} // namespace phonebook
