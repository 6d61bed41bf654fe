#pragma once

// Typing and clicking as a person does, into whatever has the focus.

#include "forms/Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace testing_support {

inline QWidget* focused()
{
    return QApplication::focusWidget();
}

// A person's keystrokes and clicks are apart in time: whatever a key press
// posts for later (an item view commits an editor that way) has happened
// before the next one.
inline void settle()
{
    QCoreApplication::processEvents();
}

// Each character as a key press of its own. Characters outside ASCII
// (Persian letters and digits) come as the platform sends them from a
// Persian layout: the character's own code as the key, and as the text.
// QTest's own keyClicks knows only the Latin-1 keys.
inline void typeInto(QWidget* target, const QString& text)
{
    QVERIFY(target);
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(target, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.unicode()), QString(c), Qt::NoModifier);
        settle();
    }
}

// The same into whatever has the focus, which may move as the text goes in.
inline void type(const QString& text)
{
    for (const QChar c : text)
        typeInto(focused(), QString(c));
}

inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = focused();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
    settle();
}

// Ctrl+ a letter as the platform delivers it: the key with Control held and
// the letter's control character as its text (Ctrl+V types code 22).
inline void pressControl(char letter)
{
    QWidget* target = focused();
    QVERIFY(target);
    const Qt::Key key = Qt::Key(Qt::Key_A + (letter - 'a'));
    QTest::sendKeyEvent(QTest::Click, target, key, QString(QChar(letter - 'a' + 1)), Qt::ControlModifier);
    settle();
}

// The Delete key as X11 delivers it: with the text DEL (code 127).
inline void pressDelete()
{
    QWidget* target = focused();
    QVERIFY(target);
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
    settle();
}

inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

inline void clickCell(QAbstractItemView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    settle();
}

// An item of the main window's menu bar, clicked.
inline void clickMenu(QAction* item)
{
    QMenuBar* bar = mainform->MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
    settle();
}

// What a view shows in one column, row by row.
inline QStringList viewColumn(const QAbstractItemView* view, int column)
{
    QStringList values;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->index(row, column).data().toString();
    return values;
}

} // namespace testing_support
