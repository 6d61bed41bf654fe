#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

namespace phonebook::contacts {

// Whether `bytes` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

// Where a sequence of `bytes` may be cut without splitting a character: the
// largest cut at or before `at` that does not fall before a continuation byte.
qsizetype utf8CutAtOrBefore(QByteArrayView bytes, qsizetype at);

// A field's UTF-8 `bytes` as text, every U+FEFF kept: QString::fromUtf8 and
// a default decoder drop one at the start as an encoding mark, but inside a
// file only the file's own first one is that (LineReader takes it), and a
// value opening with it is what its owner typed.
QString utf8Text(QByteArrayView bytes);

// The decoder flags for a field in a named character set, for the same reason.
inline constexpr QStringConverter::Flags kFieldDecoding = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

} // namespace phonebook::contacts
