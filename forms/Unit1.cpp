#include "forms/Unit1.h"

#include "data/PhoneBook.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/Form.h"

#include <QApplication>
#include <QCloseEvent>

Tmainform* mainform = nullptr;

Tmainform::Tmainform(QWidget* parent)
    : QMainWindow(parent),
      Table1(new platform::db::Table(this)),
      DataSource1(new platform::db::DataSource(this))
{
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

void Tmainform::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, whatever else is open.
    event->accept();
    QApplication::quit();
}
