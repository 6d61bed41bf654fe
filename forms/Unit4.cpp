#include "forms/Unit4.h"

#include "data/PhoneBook.h"
#include "forms/Unit1.h"
#include "platform/db/CheckTurn.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>

Tsearch* search = nullptr;

namespace {

const QChar kEnter(13);

// What the Enter key in a box says, and what each row's button says.
const QString kEditIsEmpty = QStringLiteral("edit is empty");
const QString kNotFoundByEnter = QStringLiteral("not foand");
const QString kNameIsEmpty = QStringLiteral("plz input name . . . . . . ");
const QString kFamilyIsEmpty = QStringLiteral("plz input family . . . . . . ");
const QString kAddressIsEmpty = QStringLiteral("plz input addres . . . . . . ");
const QString kNotFoundByButton = QStringLiteral("not foand . . . ."); // Button1 and Button2
const QString kAddressNotFound = QStringLiteral("not found . . . ."); // Button3
// What the delete says when no entry is shown.
const QString kBankIsEmpty = QStringLiteral("bank is empty . . . . ");

} // namespace

Tsearch::Tsearch(QWidget* parent) : platform::ui::Form(parent)
{
    platform::ui::holdFontChanges(this);
    setupUi(this);
    platform::ui::loadForm(this);

    // The question is about the entry marked when it was asked: once the mark
    // moves or the rows change under it, the question no longer stands.
    const platform::db::Table* table = mainform->Table1;
    connect(table, &platform::db::Table::currentChanged, this, &Tsearch::withdrawQuestion);
    connect(table, &platform::db::Table::rowRemoved, this, &Tsearch::withdrawQuestion);
    connect(table, &platform::db::Table::rowsReset, this, &Tsearch::withdrawQuestion);
}

void Tsearch::hideQuestion()
{
    // Answered from the keyboard, or gone with the window: the focus goes
    // back to the delete button, not on to whatever follows the panel.
    const QWidget* focused = focusWidget();
    const bool answering = focused && (focused == Panel1 || Panel1->isAncestorOf(focused));
    Panel1->hide();
    if (answering)
        Button4->setFocus();
}

void Tsearch::withdrawQuestion()
{
    if (!Panel1->isHidden())
        hideQuestion();
}

void Tsearch::searchBy(const QString& field, QLineEdit* box, const QString& emptyText, const QString& noMatchText)
{
    const QString text = box->text();
    if (text.isEmpty()) {
        platform::ui::MessageBox::showMessage(emptyText);
        return;
    }
    {
        const platform::db::CheckTurn turn; // the file checked once for both
        mainform->Table1->setFilter(phonebook::searchFilter(field, text));
        mainform->Table1->setFiltered(true);
    }
    if (mainform->Table1->isEmpty()) {
        platform::ui::MessageBox::showMessage(noMatchText);
        box->setFocus();
        return;
    }
    // The grid shows the matches; a screen reader, whose focus stays in the
    // box, is told how many there are.
    tellMatchesWhenListed();
}

void Tsearch::tellMatchesWhenListed()
{
    dropMatchesTelling();
    platform::db::Table* table = mainform->Table1;
    if (table->listingComplete()) {
        tellMatches();
        return;
    }
    // Asking the count now would wait for the rest of the listing before the
    // grid paints its first matches.
    matchesListed_ = connect(table, &platform::db::Table::rowsListed, this, [this, table] {
        platform::ui::guarded([&] {
            if (!table->listingComplete())
                return;
            dropMatchesTelling();
            tellMatches();
        });
    });
    matchesReset_ = connect(table, &platform::db::Table::rowsReset, this, [this] { dropMatchesTelling(); });
}

void Tsearch::dropMatchesTelling()
{
    disconnect(matchesListed_);
    disconnect(matchesReset_);
}

void Tsearch::tellMatches()
{
    const int found = mainform->Table1->recordCount();
    platform::ui::announce(this, found == 1 ? QCoreApplication::translate("Announcer", "1 entry found")
                                            : QCoreApplication::translate("Announcer", "%1 entries found").arg(found));
}

void Tsearch::FormShow(QObject*)
{
    // A question left open when the window was hidden had the focus; the
    // delete button that asked it takes it back.
    hideQuestion();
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

// Button1 to Button3: search by the row's box.
void Tsearch::Button1Click(QObject*)
{
    searchBy(phonebook::kName, Edit1, kNameIsEmpty, kNotFoundByButton);
}

void Tsearch::Button2Click(QObject*)
{
    searchBy(phonebook::kFamily, Edit2, kFamilyIsEmpty, kNotFoundByButton);
}

void Tsearch::Button3Click(QObject*)
{
    searchBy(phonebook::kAdd, Edit3, kAddressIsEmpty, kAddressNotFound);
}

// Button4, delete (حذف): asks first, in the panel.
void Tsearch::Button4Click(QObject*)
{
    // The question as shown names no entry; a screen reader hears which one
    // would go: the table's current record, on the grid's screen or not.
    Panel1->setAccessibleDescription(DBGrid1->describeRecord(mainform->Table1->recNo()));
    Panel1->show();
    // From the panel the keyboard reaches yes and no (Tab, Shift+Tab) without
    // passing through the grid, whose Tab would move the mark, and a screen
    // reader reads the question.
    Panel1->setFocus();
}

// Button5, yes (بلي): deletes the marked entry.
void Tsearch::Button5Click(QObject*)
{
    if (mainform->Table1->isEmpty())
        platform::ui::MessageBox::showMessage(kBankIsEmpty);
    else {
        mainform->Table1->remove(); // an error here leaves the question shown
        const platform::db::Table* table = mainform->Table1;
        platform::ui::announce(this, platform::ui::DBGrid::deletedText(table->isEmpty() ? 0 : table->recordCount()));
    }
    hideQuestion();
}

// Button6, no (خير): the question goes, nothing else happens.
void Tsearch::Button6Click(QObject*)
{
    hideQuestion();
}

// Button7, back (بازگشت): hides the window; the search result stays.
void Tsearch::Button7Click(QObject*)
{
    hide();
}
