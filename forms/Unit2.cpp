#include "forms/Unit2.h"

Tadd* add = nullptr;

Tadd::Tadd(QWidget* parent) : platform::ui::Form(parent)
{
    setupUi(this);
    platform::ui::loadForm(this);
}

void Tadd::Button2Click(QObject*)
{
    hide();
}
