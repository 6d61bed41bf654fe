#pragma once

#include <QByteArrayView>

namespace phonebook::contacts {

// Whether `bytes` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

// Where a sequence of `bytes` may be cut without splitting a character: the
// largest cut at or before `at` that does not fall before a continuation byte.
qsizetype utf8CutAtOrBefore(QByteArrayView bytes, qsizetype at);

} // namespace phonebook::contacts
