// The add-entry window as a person uses it: the digits-only number box, the
// Enter flow from box to box, the save with its messages, a save the table
// refuses, and hiding.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "tests/support/Messages.h"
#include "tests/support/UserInput.h"
#include "tests/support/AppFixture.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <limits>

using namespace testing_support;

namespace {

const QString kDigitsOnly = QStringLiteral("لطفاً شماره را وارد كنيد");
const QString kBoxEmpty = QStringLiteral("اطلاعات وارد نشده است");

const std::vector<Entry> kEntries{{"100", "Ali", "Karimi", "Tehran"}};

// The window as the menu opens it, the focus in its first box.
void openAdd()
{
    clickMenu(mainform->N1);
    QVERIFY(add->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(add));
    QTRY_VERIFY(focused() && focused()->window() == add);
}

// Types an entry box by box, Enter after each, as the window is meant to be used.
void typeEntry(const Entry& e)
{
    for (const QString& text : {e.num, e.name, e.family, e.add}) {
        type(text);
        press(Qt::Key_Return);
    }
}

} // namespace

class AddWindowTest : public QObject {
    Q_OBJECT

private slots:
    // What each caption and box shows, and which way it reads. Positions are
    // the form's business; checked here is only where a fault of ours would
    // move a widget: a label widened to fit its caption must keep the edge its
    // reading starts at (`edge`, the form's x of that edge).
    void captionsAndBoxesAsTheFormGivesThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("edge");
        QTest::newRow("Label1") << "Label1" << "اضافه كردن شماره جديد" << "Arial" << 15 << true << false << 88;
        QTest::newRow("Label2") << "Label2" << "شماره تلفن" << "Arial" << 15 << true << true << 201;
        QTest::newRow("Label3") << "Label3" << "نام " << "Arial" << 15 << true << true << 168;
        QTest::newRow("Label4") << "Label4" << "نام خانوادگي" << "Arial" << 15 << true << true << 203;
        QTest::newRow("Label5") << "Label5" << "آدرس" << "Arial" << 15 << true << true << 173;
        QTest::newRow("Edit1") << "Edit1" << "" << "Arial" << 15 << true << true << -1;
        QTest::newRow("Edit2") << "Edit2" << "" << "Arial" << 15 << true << false << -1;
        QTest::newRow("Edit3") << "Edit3" << "" << "Arial" << 15 << true << false << -1;
        QTest::newRow("Edit4") << "Edit4" << "" << "Arial" << 15 << true << false << -1;
        QTest::newRow("Button1") << "Button1" << "اضافه كردن" << "Zar" << 19 << false << false << -1;
        QTest::newRow("Button2") << "Button2" << "بازگشت" << "Zar" << 19 << false << false << -1;
    }

    void captionsAndBoxesAsTheFormGivesThem()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        QFETCH(bool, rightToLeft);
        QFETCH(int, edge);
        AppFixture app;
        auto* widget = add->findChild<QWidget*>(name);
        QVERIFY(widget);
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            shown = label->text();
            // Catches a label grown from the wrong edge: a right-to-left
            // caption that widens must widen leftwards.
            QCOMPARE(rightToLeft ? widget->geometry().right() : widget->geometry().left(), edge);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            shown = button->text();
        } else if (auto* box = qobject_cast<QLineEdit*>(widget)) {
            shown = box->text();
            // Catches the form's colour put on the wrong palette role.
            QCOMPARE(box->palette().color(QPalette::Base), QColor(254, 225, 207));
            QCOMPARE(box->maxLength(), std::numeric_limits<int>::max()); // no limit of its own
            QVERIFY(box->inputMask().isEmpty());
            // Catches a box whose text follows its script instead of the
            // box's own reading edge.
            QCOMPARE(box->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
                     Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        }
        QCOMPARE(shown, text);
        // Catches a font size the form sets and the loader does not apply.
        QCOMPARE(widget->font().family(), family);
        QCOMPARE(widget->font().pixelSize(), pixels);
        QCOMPARE(widget->font().bold(), bold);
        // Catches right-to-left mirroring lost or put where it does not belong.
        QCOMPARE(widget->layoutDirection() == Qt::RightToLeft, rightToLeft);
    }

    // Catches the window mirrored as a whole: the boxes stand left of their
    // captions, as the form places them, whichever way each one reads.
    void boxesStandLeftOfTheirCaptions()
    {
        AppFixture app;
        const std::pair<QWidget*, QWidget*> rows[] = {
            {add->Edit1, add->Label2}, {add->Edit2, add->Label3}, {add->Edit3, add->Label4}, {add->Edit4, add->Label5}};
        for (const auto& [box, caption] : rows)
            QVERIFY2(box->geometry().right() < caption->geometry().left(), qPrintable(box->objectName()));
        QVERIFY(add->Button1->geometry().right() < add->Button2->geometry().left());
    }

    // This machine's stand-in fonts may draw a caption wider than the form
    // allows; the label grows from its reading edge rather than cut it.
    void everyCaptionFitsItsControl()
    {
        AppFixture app;
        for (QLabel* label : add->findChildren<QLabel*>()) {
            const QFontMetrics metrics = label->fontMetrics();
            const QString what = label->objectName();
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(), qPrintable(what));
            QVERIFY2(metrics.tightBoundingRect(label->text()).width() <= label->width(), qPrintable(what));
        }
        for (QPushButton* button : add->findChildren<QPushButton*>())
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());
    }

    // The window's caption, place and size are checked with the other
    // windows' in tst_shell.
    void tabOrder()
    {
        AppFixture app;
        QCOMPARE(add->font().family(), QStringLiteral("MS Sans Serif"));
        openAdd();
        const QList<QWidget*> order{add->Edit1, add->Edit2, add->Edit3, add->Edit4, add->Button1, add->Button2};
        for (QWidget* expected : order) {
            QCOMPARE(focused(), expected);
            press(Qt::Key_Tab);
        }
        QCOMPARE(focused(), add->Edit1);
    }

    void numberBoxTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refusals");
        QTest::newRow("digits") << "0912345" << "0912345" << 0;
        QTest::newRow("letter") << "12a3" << "123" << 1;
        QTest::newRow("space") << "12 34" << "1234" << 1;
        QTest::newRow("minus") << "-5" << "5" << 1;
        QTest::newRow("plus") << "+98" << "98" << 1;
        QTest::newRow("two letters") << "ab" << "" << 2;
        QTest::newRow("persian letter") << "۱ب۲" << "12" << 1;
        QTest::newRow("persian digits") << "۰۹۱۲۳۴۵۶۷۸" << "0912345678" << 0;
        QTest::newRow("arabic-indic digits") << "٠١٢٣٤٥٦٧٨٩" << "0123456789" << 0;
        QTest::newRow("mixed digits") << "۰2٣" << "023" << 0;
    }

    void numberBoxTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, refusals);
        AppFixture app;
        openAdd();
        type(typed);
        QCOMPARE(add->Edit1->text(), text);
        QCOMPARE(app.messages.texts(), QStringList(refusals, kDigitsOnly));
        QCOMPARE(focused(), add->Edit1);
    }

    void backspaceAndDeleteWork()
    {
        AppFixture app;
        openAdd();
        type("1234");
        press(Qt::Key_Backspace);
        QCOMPARE(add->Edit1->text(), QStringLiteral("123"));
        press(Qt::Key_Home);
        pressDelete();
        QCOMPARE(add->Edit1->text(), QStringLiteral("23"));
        QVERIFY(app.messages.texts().isEmpty());
    }

    // A paste reaches the number box past its key handler; it keeps what
    // typing the same text would keep, and says so once when that is not all.
    void pasteIntoTheNumberBoxKeepsWhatTypingKeeps_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("refusals");
        enum { CtrlV, ShiftInsert, Menu };
        QTest::newRow("digits, Ctrl+V") << "0912" << int(CtrlV) << false << "230912" << 6 << 0;
        QTest::newRow("persian digits, Shift+Insert") << "۰۹۱۲" << int(ShiftInsert) << false << "230912" << 6 << 0;
        QTest::newRow("letters and signs") << "ab -x" << int(CtrlV) << false << "23" << 2 << 1;
        QTest::newRow("plus and a persian digit") << "+۹" << int(ShiftInsert) << false << "23009" << 5 << 0;
        QTest::newRow("SQL, from the menu") << "' OR 1=1 --" << int(Menu) << false << "2311" << 4 << 1;
        QTest::newRow("at the start") << "x9" << int(CtrlV) << true << "923" << 1 << 1;
    }

    void pasteIntoTheNumberBoxKeepsWhatTypingKeeps()
    {
        QFETCH(QString, pasted);
        QFETCH(int, how);
        QFETCH(bool, atStart);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(int, refusals);
        AppFixture app;
        openAdd();
        type("23");
        if (atStart)
            press(Qt::Key_Home);
        QGuiApplication::clipboard()->setText(pasted);
        if (how == 0)
            pressControl('v');
        else if (how == 1)
            press(Qt::Key_Insert, Qt::ShiftModifier);
        else
            add->Edit1->paste(); // what the context menu's Paste does
        settle();
        QCOMPARE(add->Edit1->text(), text);
        QCOMPARE(add->Edit1->cursorPosition(), cursor);
        QCOMPARE(app.messages.texts(), QStringList(refusals, kDigitsOnly));
    }

    // A number copied from elsewhere is pasted as the import reads a number:
    // its separators go without a word, a leading "+" is kept as "00", and
    // only a paste that loses something else says so.
    void pasteKeepsTheNumberTheImportKeeps_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("refusals");
        QTest::newRow("international") << "+98 912 123 4567" << "00989121234567" << 0;
        QTest::newRow("parentheses and a dash") << "(021) 8877-6655" << "02188776655" << 0;
        QTest::newRow("tel: link") << "tel:+98-21-1234" << "0098211234" << 0;
        QTest::newRow("persian digits, spaced") << "۰۹۱۲ ۱۲۳ ۴۵۶۷" << "09121234567" << 0;
        QTest::newRow("direction marks") << QStringLiteral("\u200e+98 21\u200f") << "009821" << 0;
        QTest::newRow("an extension") << "0912 123 ext 5" << "09121235" << 1;
        QTest::newRow("a second plus") << "+98+21" << "9821" << 1;
    }

    void pasteKeepsTheNumberTheImportKeeps()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(int, refusals);
        AppFixture app;
        openAdd();
        QGuiApplication::clipboard()->setText(pasted);
        pressControl('v');
        QCOMPARE(add->Edit1->text(), kept);
        QCOMPARE(add->Edit1->cursorPosition(), int(kept.size()));
        QCOMPARE(app.messages.texts(), QStringList(refusals, kDigitsOnly));
        // Pasted again, in the middle: what was kept the first time stands.
        press(Qt::Key_Home);
        press(Qt::Key_Right);
        pressControl('v');
        QCOMPARE(add->Edit1->text(), kept.left(1) + kept + kept.mid(1));
        QCOMPARE(add->Edit1->cursorPosition(), 1 + int(kept.size()));
    }

    // Nothing pasted is cut: a hundred thousand characters in every box are
    // saved whole (a line edit keeps 32,767 unless told otherwise).
    void longPastesAreSavedWhole()
    {
        AppFixture app;
        openAdd();
        const QString digits = QString(u'7').repeated(100000);
        const QString words = QStringLiteral("خیابان ولیعصر ").repeated(100000 / 14 + 1).left(100000);
        QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
        const QString texts[] = {digits, words, words, words};
        for (int i = 0; i < 4; ++i) {
            click(boxes[i]);
            QGuiApplication::clipboard()->setText(texts[i]);
            pressControl('v');
            QCOMPARE(boxes[i]->text().size(), 100000);
        }
        click(add->Button1);
        QCOMPARE(app.messages.texts(), QStringList{kSaved});
        QCOMPARE(app.table.entries(), (std::vector<Entry>{{digits, words, words, words}}));
    }

    void enterFlowEndsInASavedEntry()
    {
        AppFixture app(kEntries);
        openAdd();
        const Entry entry{"۰۲۱۸۸", "علي", "رضايي", "تهران، خيابان ولي‌عصر"};
        type(entry.num);
        press(Qt::Key_Return);
        QCOMPARE(focused(), add->Edit2);
        type(entry.name);
        press(Qt::Key_Return);
        QCOMPARE(focused(), add->Edit3);
        type(entry.family);
        press(Qt::Key_Return);
        QCOMPARE(focused(), add->Edit4);
        type(entry.add);
        press(Qt::Key_Return);
        QCOMPARE(focused(), add->Button1);
        QVERIFY(app.messages.texts().isEmpty());
        press(Qt::Key_Return); // a focused button is pressed by Enter
        QCOMPARE(app.messages.texts(), QStringList{kSaved});
        QCOMPARE(app.table.entries(),
                 (std::vector<Entry>{kEntries[0], Entry{"02188", entry.name, entry.family, entry.add}}));
        for (QLineEdit* box : {add->Edit1, add->Edit2, add->Edit3, add->Edit4})
            QVERIFY(box->text().isEmpty());
        QCOMPARE(focused(), add->Edit1);
    }

    void enterInAnEmptyBoxStays_data()
    {
        QTest::addColumn<int>("box");
        QTest::newRow("Edit1") << 0;
        QTest::newRow("Edit2") << 1;
        QTest::newRow("Edit3") << 2;
        QTest::newRow("Edit4") << 3;
    }

    void enterInAnEmptyBoxStays()
    {
        QFETCH(int, box);
        AppFixture app;
        openAdd();
        QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
        click(boxes[box]);
        press(Qt::Key_Return);
        QCOMPARE(app.messages.texts(), QStringList{kBoxEmpty});
        QCOMPARE(focused(), boxes[box]);
        if (box > 0) { // a space counts as filled (the number box refuses it)
            type(" ");
            press(Qt::Key_Return);
            QCOMPARE(app.messages.texts().size(), 1);
            QCOMPARE(focused(), box < 3 ? static_cast<QWidget*>(boxes[box + 1]) : add->Button1);
        }
    }

    void saveWithABoxMissing_data()
    {
        QTest::addColumn<int>("missing");
        QTest::newRow("number") << 0;
        QTest::newRow("name") << 1;
        QTest::newRow("family") << 2;
        QTest::newRow("address") << 3;
    }

    void saveWithABoxMissing()
    {
        QFETCH(int, missing);
        AppFixture app(kEntries);
        openAdd();
        QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
        const QStringList texts{"5", "Sara", "Ahmadi", "Tabriz"};
        for (int i = 0; i < 4; ++i) {
            if (i == missing)
                continue;
            click(boxes[i]);
            type(texts[i]);
        }
        click(add->Button1);
        QCOMPARE(app.messages.texts(), QStringList{kIncomplete});
        QCOMPARE(focused(), add->Edit1);
        QCOMPARE(app.table.entries(), kEntries);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(boxes[i]->text(), i == missing ? QString() : texts[i]);
    }

    void boxesOfSpacesAreSaved()
    {
        AppFixture app;
        openAdd();
        add->Edit1->setText(" "); // put there by the program: typed or pasted, a space is refused
        for (QLineEdit* box : {add->Edit2, add->Edit3, add->Edit4}) {
            click(box);
            type(" ");
        }
        click(add->Button1);
        QCOMPARE(app.messages.texts(), QStringList{kSaved});
        QCOMPARE(app.table.entries(), (std::vector<Entry>{{" ", " ", " ", " "}}));
    }

    // A record the table refuses is given up, not left pending: the boxes
    // keep the text, and the next save starts clean and stores the entry once.
    void refusedSaveKeepsTheBoxesAndTheRetryStoresOnce_data()
    {
        QTest::addColumn<bool>("lasting");
        QTest::newRow("passing fault, same entry retried") << false;
        QTest::newRow("duplicate key, number corrected") << true;
    }

    void refusedSaveKeepsTheBoxesAndTheRetryStoresOnce()
    {
        QFETCH(bool, lasting);
        AppFixture app(kEntries);
        if (lasting) {
            app.table.exec("CREATE UNIQUE INDEX one_number ON bank (num)");
        } else {
            app.table.exec("CREATE TABLE fault (active INTEGER); INSERT INTO fault VALUES (1);"
                           "CREATE TRIGGER failing BEFORE INSERT ON bank WHEN (SELECT active FROM fault) "
                           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
        }
        openAdd();
        typeEntry({"100", "Sara", "Ahmadi", "Tabriz"});
        QCOMPARE(focused(), add->Button1);
        press(Qt::Key_Return);

        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors()[0].startsWith("Table1: "), qPrintable(app.messages.errors()[0]));
        QVERIFY(app.messages.messages().isEmpty()); // no success message
        QCOMPARE(add->Edit1->text(), QStringLiteral("100"));
        QCOMPARE(add->Edit4->text(), QStringLiteral("Tabriz"));
        QCOMPARE(mainform->Table1->state(), platform::db::Table::State::Browse);
        QCOMPARE(app.table.entries(), kEntries);

        // The list command works on: nothing pending is posted again first.
        clickMenu(mainform->N3);
        QCOMPARE(app.messages.errors().size(), 1);
        QCOMPARE(list->DBGrid1->model()->rowCount(), 1);

        app.messages.clear();
        openAdd();
        if (lasting) {
            click(add->Edit1);
            press(Qt::Key_End);
            type("1");
        } else {
            app.table.exec("UPDATE fault SET active = 0");
        }
        click(add->Button1);
        QCOMPARE(app.messages.texts(), QStringList{kSaved});
        const Entry stored{lasting ? "1001" : "100", "Sara", "Ahmadi", "Tabriz"};
        QCOMPARE(app.table.entries(), (std::vector<Entry>{kEntries[0], stored}));
        QCOMPARE(list->DBGrid1->model()->rowCount(), 2);
    }

    void saveOpensAClosedTable()
    {
        AppFixture app(kEntries, true, false);
        QVERIFY(!mainform->Table1->active());
        openAdd();
        typeEntry({"7", "a", "b", "c"});
        press(Qt::Key_Return);
        QCOMPARE(app.messages.texts(), QStringList{kSaved});
        QVERIFY(mainform->Table1->active());
        QCOMPARE(app.table.entries().size(), size_t(2));
    }

    void hidingKeepsHalfTypedText_data()
    {
        QTest::addColumn<bool>("byCloseButton");
        QTest::newRow("back button") << false;
        QTest::newRow("title-bar close") << true;
    }

    void hidingKeepsHalfTypedText()
    {
        QFETCH(bool, byCloseButton);
        AppFixture app(kEntries);
        openAdd();
        QCOMPARE(focused(), add->Edit1);
        type("12");
        press(Qt::Key_Return);
        type("Ha");
        if (byCloseButton)
            add->close();
        else
            click(add->Button2);
        QVERIFY(!add->isVisible());
        QVERIFY(mainform->isVisible());
        clickMenu(mainform->N1);
        QVERIFY(add->isVisible());
        QCOMPARE(add->Edit1->text(), QStringLiteral("12"));
        QCOMPARE(add->Edit2->text(), QStringLiteral("Ha"));
        QCOMPARE(app.table.entries(), kEntries);
        QVERIFY(app.messages.texts().isEmpty());
    }
};

QTEST_MAIN(AddWindowTest)
#include "tst_add_window.moc"
