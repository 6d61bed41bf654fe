#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace phonebook::contacts {

// Writes the file at `path` whole or not at all: `write` fills a temporary
// file beside it, which replaces `path` only once it is complete and on the
// disk. Without `replace` an existing file is refused and left untouched.
// Throws platform::Error (and lets `write`'s own errors through, with the
// temporary file removed).
void writeWholeFile(const QString& path, bool replace, const std::function<void(QIODevice&)>& write);

// The error for a file that is there already: names it and says how to
// replace it.
QString existsAlreadyMessage(const QString& path);

} // namespace phonebook::contacts
