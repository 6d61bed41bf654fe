/*
 * Answers the command line first, and otherwise builds the application, runs the phone book's
 * windows and returns the event loop's exit code.
 */
#include "app/Arguments.h"
#include "common/Display.h"
#include "app/StartUp.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv)
{
    if (const std::optional<int> status = phonebook::handleArguments(argc, argv))
        return *status;
    phonebook::startBeforeApplication();
    std::optional<QApplication> app;
    phonebook::startWithDisplay([&] { app.emplace(argc, argv); });
    phonebook::initApplication(*app);
    phonebook::createForms();
    const int status = phonebook::run(*app);
    // The widgets must be gone before app is destroyed on return.
    phonebook::destroyForms();
    return status;
}
