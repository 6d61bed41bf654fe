#pragma once

#include "platform/Error.h"

namespace phonebook::contacts {

// Input that is not what its format allows, found at a line of the file.
// The message reads "line 12: broken quoted-printable ..."; the caller puts
// the file's name in front.
class FormatError : public platform::Error {
public:
    FormatError(int line, const QString& what)
        : platform::Error(QStringLiteral("line %1: %2").arg(line).arg(what)), line_(line) {}

    int line() const noexcept { return line_; }

private:
    int line_;
};

} // namespace phonebook::contacts
