#include "forms/Unit4.h"

#include "data/PhoneBook.h"
#include "forms/Unit1.h"
#include "platform/ui/MessageBox.h"

Tsearch* search = nullptr;

namespace {

const QChar kEnter(13);

// What the Enter key in a box says, and what each row's button says.
const QString kEditIsEmpty = QStringLiteral("edit is empty");
const QString kNotFoundByEnter = QStringLiteral("not foand");
const QString kNotFoundByButton = QStringLiteral("not foand . . . .");

} // namespace

Tsearch::Tsearch(QWidget* parent) : platform::ui::Form(parent)
{
    setupUi(this);
    platform::ui::loadForm(this);
}

void Tsearch::searchBy(const QString& field, QLineEdit* box, const QString& emptyText, const QString& noMatchText)
{
    const QString text = box->text();
    if (text.isEmpty()) {
        platform::ui::MessageBox::showMessage(emptyText);
        return;
    }
    mainform->Table1->setFilter(phonebook::searchFilter(field, text));
    mainform->Table1->setFiltered(true);
    if (mainform->Table1->isEmpty()) {
        platform::ui::MessageBox::showMessage(noMatchText);
        box->setFocus();
    }
}

void Tsearch::FormShow(QObject*)
{
    Panel1->hide();
}

void Tsearch::Edit1KeyPress(QObject*, QChar& Key)
{
    if (Key == kEnter)
        searchBy(phonebook::kName, Edit1, kEditIsEmpty, kNotFoundByEnter);
}

void Tsearch::Edit2KeyPress(QObject*, QChar& Key)
{
    if (Key == kEnter)
        searchBy(phonebook::kFamily, Edit2, kEditIsEmpty, kNotFoundByEnter);
}

void Tsearch::Edit3KeyPress(QObject*, QChar& Key)
{
    if (Key == kEnter)
        searchBy(phonebook::kAdd, Edit3, kEditIsEmpty, kNotFoundByEnter);
}

void Tsearch::Button1Click(QObject*)
{
    searchBy(phonebook::kName, Edit1, QStringLiteral("plz input name . . . . . . "), kNotFoundByButton);
}

void Tsearch::Button2Click(QObject*)
{
    searchBy(phonebook::kFamily, Edit2, QStringLiteral("plz input family . . . . . . "), kNotFoundByButton);
}

void Tsearch::Button3Click(QObject*)
{
    searchBy(phonebook::kAdd, Edit3, QStringLiteral("plz input addres . . . . . . "),
             QStringLiteral("not found . . . ."));
}

void Tsearch::Button4Click(QObject*)
{
    Panel1->show();
}

void Tsearch::Button5Click(QObject*)
{
    if (mainform->Table1->isEmpty())
        platform::ui::MessageBox::showMessage(QStringLiteral("bank is empty . . . . "));
    else
        mainform->Table1->remove(); // an error here leaves the question shown
    Panel1->hide();
}

void Tsearch::Button6Click(QObject*)
{
    Panel1->hide();
}

void Tsearch::Button7Click(QObject*)
{
    hide();
}
