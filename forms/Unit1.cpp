#include "forms/Unit1.h"

#include "data/PhoneBook.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/Form.h"

#include <QApplication>
#include <QCloseEvent>

Tmainform* mainform = nullptr;

Tmainform::Tmainform(QWidget* parent)
    : QMainWindow(parent),
      Table1(new platform::db::Table(this)),
      DataSource1(new platform::db::DataSource(this))
{
    platform::ui::holdFontChanges(this);
    setupUi(this);
    phonebook::configureTable(*Table1);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(Table1);
    platform::ui::loadForm(this);
}

Tmainform::~Tmainform() = default;

void Tmainform::N1Click(QObject*)
{
    platform::ui::showForm(add);
}

void Tmainform::N2Click(QObject*)
{
    platform::ui::showForm(search);
}

void Tmainform::N3Click(QObject*)
{
    Table1->setFiltered(false);
    platform::ui::showForm(list);
}

void Tmainform::N4Click(QObject*)
{
    platform::ui::showForm(info);
}

void Tmainform::N5Click(QObject*)
{
    close();
}

bool Tmainform::submitGridEditors()
{
    for (platform::ui::DBGrid* grid : {list ? list->DBGrid1 : nullptr, search ? search->DBGrid1 : nullptr})
        if (grid && !grid->submitEditor())
            return false;
    return true;
}

void Tmainform::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, whatever else is open. A
    // change typed into a grid and not yet written is posted first, as
    // leaving its row would post it (an untouched new row is dropped); when
    // that fails the error is shown and the program stays open.
    const bool written = submitGridEditors() && platform::ui::guarded([this] {
        if (Table1->active())
            Table1->checkBrowseMode();
    });
    if (!written) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}
