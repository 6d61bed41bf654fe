#include "forms/Unit4.h"

Tsearch* search = nullptr;

Tsearch::Tsearch(QWidget* parent) : platform::ui::Form(parent)
{
    setupUi(this);
    platform::ui::loadForm(this);
}

void Tsearch::Button7Click(QObject*)
{
    hide();
}
