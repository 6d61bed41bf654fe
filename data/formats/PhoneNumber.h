#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace phonebook::contacts {

// A telephone number as written in a contact file, made into what the add
// window keeps: ASCII digits only. Persian and Arabic-Indic digits become
// ASCII digits; spaces, dashes, dots, parentheses and invisible direction
// marks go; a "tel:" in front goes; a leading "+" becomes "00". Nothing when
// anything else is left (letters, an extension, a second "+") or no digit is.
std::optional<QString> normalisedNumber(QStringView written);

} // namespace phonebook::contacts
