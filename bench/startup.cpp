// The phone book's own start-up, exactly as main() runs it, ending itself once
// the main window is shown, the table is open and nothing is left to do.
// Run it in a folder holding a bank.db.

#include "IdleProbe.h"

#include "app/StartUp.h"
#include "forms/Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    bench::useIdleAwareDispatcher();
    phonebook::startBeforeApplication();
    QApplication app(argc, argv);
    phonebook::initApplication(app);
    phonebook::createForms();
    new bench::IdleProbe(mainform);
    const int status = phonebook::run(app);
    phonebook::destroyForms();
    return status;
}
