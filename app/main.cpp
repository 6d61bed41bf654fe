#include "app/StartUp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    phonebook::initApplication(app);
    phonebook::createForms();
    const int status = phonebook::run(app);
    phonebook::destroyForms();
    return status;
}
