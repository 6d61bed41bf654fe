#include "forms/Unit2.h"

#include "data/PhoneBook.h"
#include "data/formats/PhoneNumber.h"
#include "forms/Unit1.h"
#include "platform/db/Collation.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/Labels.h"
#include "platform/ui/MessageBox.h"

#include <utility>

Tadd* add = nullptr;

namespace {

const QString kDigitsOnly = QStringLiteral("لطفاً شماره را وارد كنيد");
const QString kBoxEmpty = QStringLiteral("اطلاعات وارد نشده است");
const QString kIncomplete = QStringLiteral("اطلاعات كامل وارد نشده است ");
const QString kSaved = QStringLiteral("شماره جديد ذخيره شد");

constexpr char16_t kEnter = 13;

// What the number box keeps of a character: an ASCII digit as it is, a
// Persian keyboard's digits as the ASCII digits searches fold them to, and
// nothing else (a null character).
QChar numberDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c;
    if (const int digit = platform::db::localDigitValue(c); digit >= 0)
        return QChar(u'0' + digit);
    return QChar();
}

} // namespace

Tadd::Tadd(QWidget* parent) : platform::ui::Form(parent)
{
    platform::ui::holdFontChanges(this);
    setupUi(this);
    platform::ui::loadForm(this);
    platform::ui::fitLabelsToText(this);
    // A paste (Ctrl+V, Shift+Insert, the context menu, a middle click or a
    // drop) reaches the number box past its key handler.
    // What the box held before a change, whichever of the two signals Qt
    // sends first (see keepDigitsOnly).
    // The box's own text, not the signal's: a change made from textEdited
    // is followed by the signal of the change it replaced.
    connect(Edit1, &QLineEdit::textChanged, this,
            [this] { numberBefore_ = std::exchange(numberNow_, Edit1->text()); });
    connect(Edit1, &QLineEdit::textEdited, this,
            [this](const QString& text) { platform::ui::guarded([&] { keepDigitsOnly(text); }); });
}

void Tadd::keepDigitsOnly(const QString& text)
{
    // What came in ends at the cursor; what stands before it and after it
    // was in the box already.
    const QString& previous = numberNow_ == text ? numberBefore_ : numberNow_;
    const int cursor = Edit1->cursorPosition();
    const int after = int(text.size()) - cursor;
    int before = 0;
    const int kept = qMin(cursor, int(previous.size()) - after);
    while (before < kept && text[before] == previous[before])
        ++before;
    const QString came = text.mid(before, cursor - before);

    // A number as the import reads one: separators gone, "+" as "00".
    QString number;
    bool refused = false;
    if (const auto read = phonebook::contacts::normalisedNumber(came)) {
        number = *read;
    } else {
        for (const QChar c : came) {
            const QChar digit = numberDigit(c);
            if (digit.isNull())
                refused = true;
            else
                number += digit;
        }
    }
    if (number == came)
        return; // typed, or pasted digits only
    // What was there before holds digits only; kept as it is.
    Edit1->setText(text.left(before) + number + text.mid(cursor));
    Edit1->setCursorPosition(before + int(number.size()));
    if (refused)
        platform::ui::MessageBox::showMessage(kDigitsOnly);
}

void Tadd::enterStep(QLineEdit* box, QWidget* next, QChar Key)
{
    if (Key.unicode() != kEnter)
        return;
    if (box->text().isEmpty()) {
        platform::ui::MessageBox::showMessage(kBoxEmpty);
        return;
    }
    next->setFocus();
}

void Tadd::Edit1KeyPress(QObject*, QChar& Key)
{
    // The number box takes digits (numberDigit); control characters
    // (Backspace, Enter, Ctrl+V) pass, so editing works as anywhere, and
    // what a paste brings is kept as typing would keep it (keepDigitsOnly).
    if (Key.unicode() > 31) {
        Key = numberDigit(Key);
        if (Key.isNull())
            platform::ui::MessageBox::showMessage(kDigitsOnly);
    }
    enterStep(Edit1, Edit2, Key);
}

void Tadd::Edit2KeyPress(QObject*, QChar& Key)
{
    enterStep(Edit2, Edit3, Key);
}

void Tadd::Edit3KeyPress(QObject*, QChar& Key)
{
    enterStep(Edit3, Edit4, Key);
}

void Tadd::Edit4KeyPress(QObject*, QChar& Key)
{
    enterStep(Edit4, Button1, Key);
}

void Tadd::Button1Click(QObject*)
{
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4}) {
        if (box->text().isEmpty()) {
            platform::ui::MessageBox::showMessage(kIncomplete);
            Edit1->setFocus();
            return;
        }
    }

    platform::db::Table* table = mainform->Table1;
    table->open();
    table->append();
    try {
        table->setFieldValue(phonebook::kNum, Edit1->text());
        table->setFieldValue(phonebook::kName, Edit2->text());
        table->setFieldValue(phonebook::kFamily, Edit3->text());
        table->setFieldValue(phonebook::kAdd, Edit4->text());
        table->post();
    } catch (...) {
        // A record the table would not take must not stay pending: the next
        // save, search or list command would post it again first, storing a
        // retried entry twice, or failing on it forever. The boxes still hold
        // the text, so nothing is lost.
        table->cancel();
        throw;
    }

    platform::ui::MessageBox::showMessage(kSaved);
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
    Edit1->setFocus();
}

void Tadd::Button2Click(QObject*)
{
    hide();
}
