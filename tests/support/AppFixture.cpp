/*
 * Builds the program's forms over a temporary table for one test and destroys them in the
 * destructor body, so that the members `table` and `messages` outlive the forms.
 */
#include "tests/support/AppFixture.h"

#include "app/StartUp.h"
#include "forms/Unit1.h"
#include "platform/ui/ErrorHandler.h"

#include <QApplication>
#include <QTest>

namespace testing_support {

AppFixture::AppFixture(const std::vector<Entry>& entries, bool createTable, bool openTable)
    : table(entries, createTable)
{
    phonebook::initApplication(*qApp);
    phonebook::createForms();
    mainform->show();
    if (openTable)
        platform::ui::guarded([] { mainform->Table1->open(); });
}

AppFixture::~AppFixture()
{
    phonebook::destroyForms();
}

} // namespace testing_support
