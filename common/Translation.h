#pragma once

namespace phonebook {

// Installs the translation of the program's own texts for the user's
// language (the locale's, LANG and LC_* as usual): Persian under fa_*, none,
// so the texts as written, otherwise. The translations are built into the
// program and the launcher as resources under ":/i18n"; a binary without
// them (the table tool, a test) keeps the texts as written. Texts the
// program's windows give letter for letter are not in the catalogue and stay
// as they are in every language. Call once the application object stands.
void installTranslation();

} // namespace phonebook
