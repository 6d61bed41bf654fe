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
//
// With `extension` given, a number followed by an extension ("021 1234 5678
// ext. 12", "x12", "#12", a tel: URI's ";ext=12") gives the number, and the
// extension's digits go to `extension`: the table has no field for them.
std::optional<QString> normalisedNumber(QStringView written, QString* extension = nullptr);

} // namespace phonebook::contacts
