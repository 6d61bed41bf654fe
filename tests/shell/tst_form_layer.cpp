// The form layer: event binding and its guard, key-press replacement, Enter
// on buttons, colours, fonts while a window is built, and the real message
// boxes.

#include "platform/Error.h"
#include "platform/ui/Colors.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/EventBinding.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Style.h"
#include "tests/support/MessageRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <tuple>

using testing_support::MessageRecorder;

namespace {

// Answers the real message box a call opens, from inside its modal loop. A
// check that fails in a timer's function cannot end the test function, and
// the box it left open would wait for a click forever: so `answer` only
// looks and clicks, and where there is no box, or no button to click, the
// modal widget is closed and the fault kept for the test to report.
class BoxAnswerer : public QObject {
public:
    // Create it before the call that opens the box: that call blocks, and the zero timer fires
    // once the box's own loop runs. The timer is tied to this object, so it is dropped if the
    // object dies first.
    explicit BoxAnswerer(std::function<QAbstractButton*(QMessageBox*)> answer)
    {
        // `answer` is captured by copy, because the constructor's parameter is gone by the time
        // the timer fires.
        QTimer::singleShot(0, this, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Another kind of modal widget, or none, gives a null box, and `answer` is then not
            // called, so it may use its argument unchecked.
            QAbstractButton* button = box ? answer(box) : nullptr;
            if (button) {
                button->click();
                return;
            }
            fault = box ? QStringLiteral("the box has no such button") : QStringLiteral("no message box came up");
            // Closing the widget ends its loop, so the blocked call returns and the test can read
            // `fault`.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
    }

    // Stays empty when a button was clicked. Read it after the blocking call has returned.
    QString fault;
};

// Whether an image format plugin has been loaded into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

// A form as a .ui file and its class would give it, built by hand.
class ProbeForm : public platform::ui::Form {
    Q_OBJECT

public:
    // Handlers are named by text in properties, so the compiler does not notice when a slot is
    // renamed and its property is not. bindEvents() comes last, after the children, names and
    // properties it works from are in place.
    ProbeForm()
    {
        edit = new QLineEdit(this);
        edit->setObjectName("Edit1");
        edit->setProperty("OnKeyPress", "Edit1KeyPress");
        button = new QPushButton(QStringLiteral("go"), this);
        button->setObjectName("Button1");
        button->setProperty("OnClick", "Button1Click");
        // Both children start at the form's corner; moving the button down keeps it from covering
        // the edit.
        button->move(0, 40);
        setProperty("OnShow", "FormShow");
        platform::ui::bindEvents(this);
    }

    // The widgets belong to the form through their Qt parent and are deleted with it.
    QLineEdit* edit;
    QPushButton* button;
    int clicks = 0;
    int shows = 0;
    bool throwOnClick = false;
    // The characters as they reached the handler, before it changed or dropped them.
    QList<QChar> seen;

public slots:
    void Button1Click(QObject* Sender)
    {
        QCOMPARE(Sender, button);
        // Counted before the throw, so a click that ends in an exception is counted too.
        ++clicks;
        if (throwOnClick)
            throw platform::Error(QStringLiteral("Table1: Field 'x' not found"));
    }

    void FormShow(QObject*) { ++shows; }

    // Key is passed by reference: what the handler leaves in it is what the edit receives, and a
    // null character means nothing is typed.
    void Edit1KeyPress(QObject*, QChar& Key)
    {
        seen << Key;
        if (Key == u'x')
            Key = QChar(0); // dropped
        else if (Key == u'a')
            Key = u'b'; // replaced
        else if (Key == u'!')
            throw std::runtime_error("boom");
    }
};

class FormLayerTest : public QObject {
    Q_OBJECT

private slots:
    // First, while nothing has read an image yet: a menu bar is made without
    // reading its overflow button's icon (which looks through every image
    // format plugin), and the icon, once drawn, is the style's own.
    void menuBarReadsItsOverflowIconOnlyToDrawIt()
    {
        if (imagePluginLoaded())
            QSKIP("an image was read before this test: it cannot tell");
        platform::ui::installStyle(*qApp);
        QMenuBar bar;
        bar.setLayoutDirection(Qt::RightToLeft);
        bar.addAction(QStringLiteral("اضافه كردن"));
        auto* overflow = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        QVERIFY(overflow);
        QVERIFY(!imagePluginLoaded());
        // The icon the style drawing under ours gives, from a style of its own.
        const auto* ours = qobject_cast<QProxyStyle*>(qApp->style());
        QVERIFY(ours);
        QScopedPointer<QStyle> own(QStyleFactory::create(ours->baseStyle()->name()));
        QVERIFY(own);
        const QIcon expected = own->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar);
        QVERIFY(!overflow->icon().isNull());
        QCOMPARE(overflow->icon().availableSizes(), expected.availableSizes());
        QCOMPARE(overflow->icon().pixmap(16).toImage(), expected.pixmap(16).toImage());
    }

    // The families the forms name, none of them installed with the
    // program's fonts, are drawn in the first of their stand-ins, and a
    // letter that stand-in lacks in another that has it: these are the
    // faces the windows show.
    void formFamiliesDrawnInTheirStandIns_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("face");    // the font's own face
        QTest::addColumn<QString>("persian"); // the face of its Persian letters
        QTest::addColumn<QString>("latin");   // and of its Latin ones
        QTest::addColumn<bool>("latinBold");  // in the bold face or not
        QTest::newRow("Zar") << "Zar" << false << "Nazli" << "Nazli" << "Nazli" << false;
        QTest::newRow("Zar bold") << "Zar" << true << "Nazli" << "Nazli" << "Nazli" << true;
        // Homa, one face, has no Latin letters: Qt takes them from Nazli's
        // regular face.
        QTest::newRow("Yagut bold") << "Yagut" << true << "Homa" << "Homa" << "Nazli" << false;
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false << "DejaVu Sans" << "DejaVu Sans" << "DejaVu Sans"
                                       << false;
        QTest::newRow("Arial bold") << "Arial" << true << "FreeFarsi" << "FreeFarsi" << "FreeFarsi" << true;
    }

    void formFamiliesDrawnInTheirStandIns()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(QString, face);
        QFETCH(QString, persian);
        QFETCH(QString, latin);
        QFETCH(bool, latinBold);
        platform::ui::installFontSubstitutes();
        const QStringList installed = QFontDatabase::families();
        if (installed.contains(family, Qt::CaseInsensitive))
            QSKIP("the family itself is installed");
        for (const QString& needed : {face, persian, latin})
            if (!installed.contains(needed, Qt::CaseInsensitive))
                QSKIP("a stand-in is not installed");
        QFont font;
        font.setFamilies({family});
        font.setPixelSize(16);
        font.setBold(bold);
        QCOMPARE(font.family(), family);
        QCOMPARE(QFontInfo(font).family().toCaseFolded(), face.toCaseFolded());
        QCOMPARE(QFontInfo(font).bold(), bold);
        const QList<std::tuple<QString, QString, bool>> texts{{QStringLiteral("نام خانوادگي"), persian, bold},
                                                              {QStringLiteral("Family"), latin, latinBold}};
        for (const auto& [text, expected, expectedBold] : texts) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns(0, 1);
            QVERIFY(!runs.isEmpty());
            // The face itself, by its naming table: the face Qt loads for
            // the stand-in named as such.
            QFont standIn = font;
            standIn.setFamilies({expected});
            standIn.setBold(expectedBold);
            QCOMPARE(runs.first().rawFont().fontTable("name"), QRawFont::fromFont(standIn).fontTable("name"));
            QVERIFY(!runs.first().rawFont().fontTable("name").isEmpty());
        }
    }

    void keyHandlerMayDropOrReplaceTheCharacter()
    {
        MessageRecorder messages;
        ProbeForm form;
        form.show();
        form.edit->setFocus();
        QTest::keyClicks(form.edit, QStringLiteral("axc"));
        // Of "axc", a becomes b, x is dropped and c passes, leaving "bc".
        QCOMPARE(form.edit->text(), QStringLiteral("bc"));
        QTest::keyClick(form.edit, Qt::Key_Backspace);
        QCOMPARE(form.edit->text(), QStringLiteral("b"));
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_X, Qt::AltModifier); // a shortcut, not a character
        // Backspace and Return reach the handler as the control characters 8 and 13. Alt+X is
        // missing here, which shows that it was never offered.
        QCOMPARE(form.seen, (QList<QChar>{u'a', u'x', u'c', QChar(8), QChar(13)}));
        QVERIFY(messages.texts().isEmpty());
    }

    void exceptionInAHandlerReachesTheErrorBox()
    {
        MessageRecorder messages;
        ProbeForm form;
        form.show();
        form.throwOnClick = true;
        QTest::mouseClick(form.button, Qt::LeftButton);
        // The handler's text has no full stop; the error box adds it.
        QCOMPARE(messages.errors(), QStringList{"Table1: Field 'x' not found."});
        // A key handler that throws: the character is dropped, the box says why.
        form.edit->setFocus();
        QTest::keyClicks(form.edit, QStringLiteral("c!c"));
        // The second c arrives after the throw, which proves that typing goes on once the error
        // has been shown.
        QCOMPARE(form.edit->text(), QStringLiteral("cc"));
        QCOMPARE(messages.errors().last(), QStringLiteral("boom."));
        form.throwOnClick = false;
        QTest::mouseClick(form.button, Qt::LeftButton);
        // The throwing click and the later quiet one: the binding survives an exception.
        QCOMPARE(form.clicks, 2);
    }

    // A plain QPushButton outside a dialog answers to Space but not to Enter, so this is the form
    // layer's doing. Key_Return is the main key, Key_Enter the one on the number pad.
    void enterClicksTheFocusedButton()
    {
        ProbeForm form;
        form.show();
        form.button->setFocus();
        QTest::keyClick(form.button, Qt::Key_Return);
        QTest::keyClick(form.button, Qt::Key_Enter);
        QCOMPARE(form.clicks, 2);
    }

    void showHandlerRunsOnEveryShowing()
    {
        ProbeForm form;
        form.show();
        form.hide();
        form.show();
        QCOMPARE(form.shows, 2);
        // Restored from the task bar it was visible all along: no new showing.
        form.showMinimized();
        form.showNormal();
        QCOMPARE(form.shows, 2);
    }

    // A stop is added when the last character sorts after the full stop, code 46. So "/" (47) and
    // letters get one, while "!" (33), the double quote (34), "," (44) and the stop itself do not.
    // Empty text stays empty.
    void errorBoxAddsAFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Table1: Field 'x' not found" << "Table1: Field 'x' not found.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("exclamation sorts before") << "Stop!" << "Stop!";
        QTest::newRow("comma sorts before") << "a," << "a,";
        QTest::newRow("slash sorts after") << "in /tmp/" << "in /tmp/.";
        QTest::newRow("quote sorts before") << "\"bank.db\"" << "\"bank.db\"";
        QTest::newRow("persian letter") << "خطا" << "خطا.";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxAddsAFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::ui::errorBoxText(message), shown);
    }

    // A number holds red in its lowest byte, then green, then blue: 9875132 is 150 * 65536 + 174 *
    // 256 + 188, hence red 188, green 174, blue 150. The same number may come as text, and an
    // unknown name gives an invalid colour.
    void colorsAsTheFormsGiveThem_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QColor>("color");
        QTest::newRow("window colour") << QVariant(9875132) << QColor(188, 174, 150);
        QTest::newRow("field colour") << QVariant(13623806) << QColor(254, 225, 207);
        QTest::newRow("as text") << QVariant(QStringLiteral("13623806")) << QColor(254, 225, 207);
        QTest::newRow("silver") << QVariant(QStringLiteral("clSilver")) << QColor(192, 192, 192);
        QTest::newRow("white") << QVariant(QStringLiteral("clWhite")) << QColor(255, 255, 255);
        QTest::newRow("unknown") << QVariant(QStringLiteral("clNothing")) << QColor();
    }

    void colorsAsTheFormsGiveThem()
    {
        QFETCH(QVariant, value);
        QFETCH(QColor, color);
        QCOMPARE(platform::ui::colorFromValue(value), color);
    }

    // A window built as its description gives it: a "fontPixelSize" is in
    // force from the moment it is set, so what is made after it and what is
    // measured meanwhile is in the size the window shows.
    void fontSizeHoldsFromTheMomentItIsGiven()
    {
        QWidget form;
        platform::ui::holdFontChanges(&form);
        QVERIFY(platform::ui::fontChangesHeld(&form));
        QFont family;
        family.setFamilies({QStringLiteral("MS Sans Serif")});
        form.setFont(family);
        form.setProperty("fontPixelSize", 11);
        QCOMPARE(form.font().pixelSize(), 11);
        auto* label = new QLabel(QStringLiteral("نام"), &form);
        QCOMPARE(label->font().pixelSize(), 11);
        QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
        QFont bold;
        bold.setFamilies({QStringLiteral("Arial")});
        bold.setBold(true);
        label->setFont(bold);
        label->setProperty("fontPixelSize", 15);
        QCOMPARE(label->font().pixelSize(), 15);
        QVERIFY(platform::ui::fontChangesHeld(label));

        platform::ui::loadForm(&form);
        QVERIFY(!platform::ui::fontChangesHeld(&form));
        QVERIFY(!platform::ui::fontChangesHeld(label));
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        QCOMPARE(label->font().pixelSize(), 15);
        QVERIFY(label->font().bold());
    }

    // A grid in a window being built takes its columns and title font one
    // property after another; its columns end as wide as its final fonts
    // make them, the same as a grid given them all at once.
    void gridColumnsFollowTheFontsTheWindowEndsWith()
    {
        const QStringList columns{QStringLiteral("Num|شماره تلفن|0|"), QStringLiteral("Name|نام|70|"),
                                  QStringLiteral("Family|نام خانوادگي|0|")};
        const auto build = [&](QWidget& form, bool held) {
            if (held)
                platform::ui::holdFontChanges(&form);
            QFont family;
            family.setFamilies({QStringLiteral("MS Sans Serif")});
            form.setFont(family);
            form.setProperty("fontPixelSize", 11);
            auto* grid = new platform::ui::DBGrid(&form);
            QFont cells;
            cells.setFamilies({QStringLiteral("Zar")});
            grid->setFont(cells);
            grid->setProperty("fontPixelSize", 16);
            grid->setProperty("TitleFontPixelSize", 13);
            grid->setProperty("TitleFontBold", true);
            grid->setProperty("Columns", columns);
            grid->setProperty("TitleFontFamily", QStringLiteral("Yagut"));
            platform::ui::loadForm(&form);
            return grid;
        };
        QWidget built;
        platform::ui::DBGrid* grid = build(built, true);
        QCOMPARE(grid->font().pixelSize(), 16);
        QCOMPARE(grid->titleFont().family(), QStringLiteral("Yagut"));
        QCOMPARE(grid->titleFont().pixelSize(), 13);
        QVERIFY(grid->titleFont().bold());
        QHeaderView* titles = grid->horizontalHeader();
        QCOMPARE(titles->count(), 3);
        QCOMPARE(titles->sectionSize(1), 70);
        for (const int column : {0, 2})
            QCOMPARE(titles->sectionSize(column), grid->defaultColumnWidth(column));
        // The same grid built without holding: each change applied as it comes.
        QWidget plain;
        platform::ui::DBGrid* reference = build(plain, false);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(titles->sectionSize(column), reference->horizontalHeader()->sectionSize(column));
    }

    void realMessageBoxIsPlainWithOneOkButton()
    {
        QString title, text;
        // The starting values differ from the expected ones, so the checks fail if the answering
        // function never ran.
        QMessageBox::Icon icon = QMessageBox::Warning;
        qsizetype buttons = 0;
        // Capturing by reference works because the function runs while showMessage() is still
        // blocking below. The values are copied out here, while the box is sure to exist.
        BoxAnswerer answerer([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons().size();
            return box->button(QMessageBox::Ok);
        });
        platform::ui::MessageBox::showMessage(QStringLiteral("شماره جديد ذخيره شد"));
        // Checked first, since a missing box or button would make the comparisons below fail
        // without saying why.
        QVERIFY2(answerer.fault.isEmpty(), qPrintable(answerer.fault));
        QCOMPARE(title, QCoreApplication::applicationName());
        QCOMPARE(text, QStringLiteral("شماره جديد ذخيره شد"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
    }

    void realMessageBoxStandsAtTheScreensCentre_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("not foand");
        // Wrapped only as the box is shown, which sets its final width.
        QTest::newRow("wrapped") << QStringLiteral("bank.db: ").repeated(60);
        QTest::newRow("wrapped persian") << QStringLiteral("اطلاعات كامل وارد نشده است ").repeated(20);
    }

    void realMessageBoxStandsAtTheScreensCentre()
    {
        QFETCH(QString, text);
        QRect frame, screen;
        int textWidth = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            frame = box->frameGeometry();
            screen = box->screen()->availableGeometry();
            // The width the text would take on a single line, to be held against the box's real
            // width below.
            textWidth = box->fontMetrics().horizontalAdvance(text);
            box->button(QMessageBox::Ok)->click();
        });
        platform::ui::MessageBox::showMessage(text);
        // A default QRect is invalid, so this fails if the timer's function did not get as far as
        // measuring.
        QVERIFY(frame.isValid());
        // Makes sure the long texts really exercise wrapping; if the box were wide enough for one
        // line, these rows would test no more than the short one.
        if (QByteArray(QTest::currentDataTag()).startsWith("wrapped"))
            QVERIFY2(frame.width() < textWidth, "the text was meant to wrap");
        // Coordinates are whole pixels, so a box of even width cannot sit exactly in the middle of
        // an odd one; one pixel either way is rounding.
        const QPoint offset = frame.center() - screen.center();
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("box %1x%2 at %3,%4; its centre %5,%6 off the screen's")
                                .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                                .arg(offset.x()).arg(offset.y())));
    }

    // A window manager cuts a caption its title bar has no room for ("ph…
    // ook"): a narrow box is made wide enough for the caption in a bold
    // title font and the bar's buttons (the window's menu, minimise,
    // maximise, close), each about as wide as the bar is high, and room
    // round them as much again.
    void realMessageBoxHasRoomForItsCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("digits only") << QStringLiteral("فقط عدد وارد كنيد");
        QTest::newRow("edit is empty") << QStringLiteral("edit is empty");
        QTest::newRow("not foand") << QStringLiteral("not foand");
        QTest::newRow("empty") << QString();
    }

    void realMessageBoxHasRoomForItsCaption()
    {
        QFETCH(QString, text);
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("phonebook"));
        int width = 0, needed = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // After the box has laid itself out again, as it does once shown.
            QTest::qWait(100);
            QFont font = QApplication::font();
            font.setBold(true);
            const QFontMetrics caption(font);
            const int bar = qMax(caption.height() + 8, box->style()->pixelMetric(QStyle::PM_TitleBarHeight));
            needed = caption.horizontalAdvance(box->windowTitle()) + 6 * bar;
            width = box->width();
            box->button(QMessageBox::Ok)->click();
        });
        platform::ui::MessageBox::showMessage(text);
        QCoreApplication::setApplicationName(name);
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 px wide, %2 needed").arg(width).arg(needed)));
    }

    // The button travels as an int, a type QFETCH knows without registration, and is cast back
    // where it is looked up.
    void realConfirmationAnswersOkOrCancel_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("answer");
        QTest::newRow("ok") << int(QMessageBox::Ok) << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    }

    void realConfirmationAnswersOkOrCancel()
    {
        QFETCH(int, button);
        QFETCH(bool, answer);
        qsizetype buttons = 0;
        BoxAnswerer answerer([&](QMessageBox* box) {
            buttons = box->buttons().size();
            return box->button(QMessageBox::StandardButton(button));
        });
        const bool answered = platform::ui::MessageBox::confirm(QStringLiteral("Delete record?"));
        QVERIFY2(answerer.fault.isEmpty(), qPrintable(answerer.fault));
        // Two buttons are expected, so a box offering a third choice fails even if OK and Cancel
        // answer correctly.
        QCOMPARE(buttons, 2);
        QCOMPARE(answered, answer);
    }

    void realErrorBoxHasAStopIcon()
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        BoxAnswerer answerer([&](QMessageBox* box) {
            icon = box->icon();
            return box->button(QMessageBox::Ok);
        });
        // No MessageRecorder is made here, so the guard's real box opens. The guard catches the
        // exception, and the test continues after the box is closed.
        platform::ui::guarded([] { throw platform::Error(QStringLiteral("Table1: broken")); });
        QVERIFY2(answerer.fault.isEmpty(), qPrintable(answerer.fault));
        QCOMPARE(icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(FormLayerTest)
#include "tst_form_layer.moc"
