#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace testing_support {

// Types text as a keyboard would, one key press per character. QTest's own
// keyClicks only knows the Latin-1 keys; a Persian keyboard sends its letters
// and digits as key events carrying the character as their text.
inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace testing_support
