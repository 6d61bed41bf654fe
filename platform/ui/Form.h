#pragma once

#include <QSize>
#include <QWidget>

namespace platform::ui {

// Completes a window built from its form description: applies the settings
// Qt Designer cannot hold and binds the handlers (see EventBinding.h).
//
// Dynamic properties read here, on the form or any component:
//   "Left", "Top"      the window's outer position (the form's own size in the
//                      description is its outer size, frame included)
//   "fontPixelSize"    the font's character height in pixels
//   "Color"            background colour, a 24-bit value or a system colour
//                      name (see Colors.h)
//   "Anchors"          on a component: the window's edges it keeps its
//                      distance to when the window is sized (see Anchors.h)
//
// A main window's menu bar takes the keyboard with F10, as it does with Alt:
// its first item marked, the arrow keys moving along the bar, Enter choosing,
// Escape leaving it.
void loadForm(QWidget* form);

// Called first when a window is built, before its description is applied:
// holds back the font changes its components would each react to as the
// description sets the form's family, then its pixel size, then each
// component's (a box laying out its text again, a grid measuring its rows, in
// fonts it never shows), until loadForm() has given every component its
// font; then each is told once, of the font it ends with. A "fontPixelSize"
// takes effect the moment the description sets it, so a component made
// after it (a box, which lays out its text as it is made) starts in the
// size it ends with, and what is measured before loadForm() is measured in
// the fonts the window shows, not in the default size.
void holdFontChanges(QWidget* form);

// Whether the window holding `widget` is still being built with its font
// changes held: a measure of text taken now could be in a font the component
// does not end with, and each component is told of its final font (a
// QEvent::FontChange) when loadForm() releases them.
bool fontChangesHeld(const QWidget* widget);

// Shows a window, brings it to the front and activates it, also when it is
// visible already.
void showForm(QWidget* form);

// A window other than the main one. Its title-bar close button hides it, as
// its back button does; it lives until the program ends. Escape clicks the
// button whose dynamic property "Cancel" is true (its back button) when the
// control that has the focus has no use for the key.
class Form : public QWidget {
    Q_OBJECT

public:
    explicit Form(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace platform::ui
