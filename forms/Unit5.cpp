/*
 * Builds the window's contents once, in the constructor; Button1 only hides it, destroying
 * nothing.
 */
#include "forms/Unit5.h"

Tinfo* info = nullptr;

Tinfo::Tinfo(QWidget* parent) : platform::ui::Form(parent)
{
    platform::ui::holdFontChanges(this);
    setupUi(this);
    platform::ui::loadForm(this);
}

void Tinfo::Button1Click(QObject*)
{
    hide();
}
