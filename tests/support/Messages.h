#pragma once

#include <QString>

namespace testing_support {

// What the program says in its message boxes, letter for letter as a user
// reads it (misspellings and trailing spaces included): written here once,
// so that the suites that expect a message expect the same text.
inline const QString kSaved = QStringLiteral("شماره جديد ذخيره شد");
inline const QString kIncomplete = QStringLiteral("اطلاعات كامل وارد نشده است ");
inline const QString kNotFound = QStringLiteral("not foand");
inline const QString kBankIsEmpty = QStringLiteral("bank is empty . . . . ");

} // namespace testing_support
