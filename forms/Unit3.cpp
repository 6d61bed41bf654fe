#include "forms/Unit3.h"

Tlist* list = nullptr;

Tlist::Tlist(QWidget* parent) : platform::ui::Form(parent)
{
    setupUi(this);
    platform::ui::loadForm(this);
}

void Tlist::Button1Click(QObject*)
{
    hide();
}
