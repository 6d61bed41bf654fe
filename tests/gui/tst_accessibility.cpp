// What a screen reader finds in every window, read through Qt's accessibility
// interfaces in process: every control it can reach has a name, in the words
// the window shows; the grids' columns go by their titles and the current
// cell by its value; a message box is read with its text.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/UserInput.h"
#include "tests/support/AppFixture.h"

#include <QAccessible>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTest>
#include <QTimer>

using namespace testing_support;

namespace {

const std::vector<Entry> kEntries{{"02188", "علي", "كريمي", "تهران"},
                                  {"04133", "سارا", "احمدي", "تبريز"},
                                  {"", "رضا", "احمدي", ""}};

QList<QWidget*> allWindows()
{
    return {mainform, add, list, search, info};
}

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// One line per object, indented by depth: its role, its name in quotes, its
// description after a dash, its value after an equals sign where it has one
// of its own, and [focusable] where the keyboard can reach it. A table is
// given by its column titles; its cells are read in the tests below.
void describe(QAccessibleInterface* object, int depth, QStringList& lines)
{
    const QString name = object->text(QAccessible::Name);
    const QString description = object->text(QAccessible::Description);
    const QString value = object->text(QAccessible::Value);
    QString line = QStringLiteral("%1%2 \"%3\"").arg(QString(depth * 2, u' '), roleName(object->role()), name);
    if (!description.isEmpty())
        line += QStringLiteral(" — ") + description;
    if (!value.isEmpty() && value != name)
        line += QStringLiteral(" = \"%1\"").arg(value);
    if (object->state().focusable)
        line += QStringLiteral(" [focusable]");
    if (QAccessibleTableInterface* table = object->tableInterface()) {
        QStringList titles;
        for (int column = 0; column < table->columnCount(); ++column)
            titles << table->columnDescription(column);
        lines << line + QStringLiteral(" columns: ") + titles.join(QStringLiteral(" | "));
        return;
    }
    lines << line;
    for (int i = 0; i < object->childCount(); ++i)
        describe(object->child(i), depth + 1, lines);
}

QString treeOf(QWidget* window)
{
    QStringList lines;
    describe(QAccessible::queryAccessibleInterface(window), 0, lines);
    return lines.join(u'\n');
}

// Every object below `object` that the keyboard can reach but that has no
// name, by the path of roles that leads to it. A table's cells are named by
// their values, which may be empty; they are read separately.
void findUnnamed(QAccessibleInterface* object, const QString& path, QStringList& unnamed)
{
    QString where = path + u'/' + roleName(object->role());
    if (const QObject* widget = object->object(); widget && !widget->objectName().isEmpty())
        where += u':' + widget->objectName();
    if (object->state().focusable && object->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << where;
    if (object->tableInterface())
        return;
    for (int i = 0; i < object->childCount(); ++i)
        findUnnamed(object->child(i), where, unnamed);
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyFocusableControlHasAName()
    {
        AppFixture app(kEntries);
        for (QWidget* window : allWindows()) {
            platform::ui::showForm(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        search->Button4->click(); // the question's panel and its buttons too
        QVERIFY(search->Panel1->isVisible());

        for (QWidget* window : allWindows()) {
            QAccessibleInterface* root = accessible(window);
            QVERIFY(root);
            QVERIFY2(!root->text(QAccessible::Name).isEmpty(), qPrintable(window->objectName()));
            QStringList unnamed;
            findUnnamed(root, QString(), unnamed);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        }
        // And every widget that takes the focus is one the walk reached.
        for (QWidget* window : allWindows()) {
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                if (!(widget->focusPolicy() & Qt::TabFocus))
                    continue;
                QVERIFY2(!accessible(widget)->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(window->objectName() + u'.' + widget->objectName()));
            }
        }
    }

    // What a screen reader reads in the add window: each box by the label
    // beside it, each button by its words.
    void addWindowReadsAsItShows()
    {
        AppFixture app;
        platform::ui::showForm(add);
        QVERIFY(QTest::qWaitForWindowExposed(add));
        add->Edit1->setText(QStringLiteral("0912"));
        const QString expected = QStringLiteral(
            "Window \"add\" — اضافه كردن شماره جديد\n"
            "  StaticText \"اضافه كردن شماره جديد\"\n"
            "  StaticText \"شماره تلفن\"\n"
            "  StaticText \"نام \"\n"
            "  StaticText \"نام خانوادگي\"\n"
            "  StaticText \"آدرس\"\n"
            "  EditableText \"شماره تلفن\" — فقط رقم = \"0912\" [focusable]\n"
            "  EditableText \"نام \" [focusable]\n"
            "  EditableText \"نام خانوادگي\" [focusable]\n"
            "  EditableText \"آدرس\" [focusable]\n"
            "  Button \"اضافه كردن\" — ذخيره شماره جديد [focusable]\n"
            "  Button \"بازگشت\" — بستن پنجره [focusable]");
        QCOMPARE(treeOf(add), expected);
    }

    void searchWindowNamesSayWhatEachControlDoes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // The boxes by the labels beside them.
        QTest::newRow("Edit1") << "Edit1" << QStringLiteral("بر اساس نام");
        QTest::newRow("Edit2") << "Edit2" << QStringLiteral("بر اساس شهرت");
        QTest::newRow("Edit3") << "Edit3" << QStringLiteral("بر اساس آدرس");
        // Three buttons read the same word; their names tell them apart.
        QTest::newRow("Button1") << "Button1" << QStringLiteral("جستجو بر اساس نام");
        QTest::newRow("Button2") << "Button2" << QStringLiteral("جستجو بر اساس شهرت");
        QTest::newRow("Button3") << "Button3" << QStringLiteral("جستجو بر اساس آدرس");
        QTest::newRow("Button4") << "Button4" << QStringLiteral("حذف شماره انتخاب شده");
        QTest::newRow("question") << "Panel1" << QStringLiteral("آيا مي خواهيد حذف كنيد؟");
        QTest::newRow("Button5") << "Button5" << QStringLiteral("بلي، حذف شود");
        QTest::newRow("Button6") << "Button6" << QStringLiteral("خير، حذف نشود");
        QTest::newRow("Button7") << "Button7" << QStringLiteral("بازگشت");
        QTest::newRow("grid") << "DBGrid1" << QStringLiteral("نتيجه جستجو");
    }

    void searchWindowNamesSayWhatEachControlDoes()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        AppFixture app;
        auto* widget = search->findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(accessible(widget)->text(QAccessible::Name), name);
    }

    void questionPanelReadsAsAGroup()
    {
        AppFixture app;
        QAccessibleInterface* panel = accessible(search->Panel1);
        QCOMPARE(panel->role(), QAccessible::Grouping);
        QStringList buttons;
        for (int i = 0; i < panel->childCount(); ++i)
            buttons << panel->child(i)->text(QAccessible::Name);
        QCOMPARE(buttons, (QStringList{QStringLiteral("بلي، حذف شود"), QStringLiteral("خير، حذف نشود")}));
    }

    void gridReadsColumnsByTitleAndTheCurrentCellByItsValue()
    {
        AppFixture app(kEntries);
        mainform->N3Click(mainform->N3);
        QVERIFY(QTest::qWaitForWindowActive(list));
        platform::ui::DBGrid* grid = list->DBGrid1;
        grid->setFocus();
        QAccessibleInterface* view = accessible(grid);
        QCOMPARE(view->role(), QAccessible::Table);
        QCOMPARE(view->text(QAccessible::Name), QStringLiteral("ليست"));
        QVERIFY(view->text(QAccessible::Description).contains(QStringLiteral("Ctrl+Tab")));
        QAccessibleTableInterface* table = view->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(table->rowCount(), 3);
        const QStringList titles{QStringLiteral("شماره تلفن"), QStringLiteral("نام"), QStringLiteral("نام خانوادگي"),
                                 QStringLiteral("آدرس")};
        for (int column = 0; column < titles.size(); ++column)
            QCOMPARE(table->columnDescription(column), titles[column]);

        // Wherever the mark goes, the focus is the cell it stands on, read by
        // its value, under its column's title.
        struct Step {
            Qt::Key key;
            int row, column;
        };
        // Right-to-left: Left moves to the next column.
        for (const Step& step : {Step{Qt::Key_Down, 1, 0}, Step{Qt::Key_Left, 1, 1}, Step{Qt::Key_Down, 2, 1},
                                 Step{Qt::Key_Right, 2, 0}}) {
            press(step.key);
            QCOMPARE(mainform->Table1->recNo(), step.row);
            QAccessibleInterface* cell = view->focusChild();
            QVERIFY(cell);
            QCOMPARE(cell->role(), QAccessible::Cell);
            const Entry& e = kEntries[step.row];
            QCOMPARE(cell->text(QAccessible::Name), QStringList({e.num, e.name, e.family, e.add})[step.column]);
            const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
            // Qt hands back header cells it has not put in its cache of interfaces; asking for
            // their id puts them there, so they are freed with the others instead of leaking.
            for (QAccessibleInterface* header : headers)
                QAccessible::uniqueId(header);
            QCOMPARE(headers.size(), 1);
            QCOMPARE(headers.first()->text(QAccessible::Name), titles[step.column]);
        }
    }

    void menuItemsReadAsTheyShow()
    {
        AppFixture app;
        QAccessibleInterface* bar = accessible(mainform->MainMenu1);
        QCOMPARE(bar->role(), QAccessible::MenuBar);
        QStringList items;
        for (int i = 0; i < bar->childCount(); ++i)
            items << bar->child(i)->text(QAccessible::Name);
        QCOMPARE(items, (QStringList{QStringLiteral("اضافه كردن"), QStringLiteral("جستجو و حذف"), QStringLiteral("ليست"),
                                     QStringLiteral("اطلاعات"), QStringLiteral("خروج")}));
    }

    void messageBoxIsReadWithItsText()
    {
        const QString text = QStringLiteral("اطلاعات كامل وارد نشده است ");
        QString role, name, value, button;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QAccessibleInterface* alert = accessible(box);
            role = roleName(alert->role());
            name = alert->text(QAccessible::Name);
            value = alert->text(QAccessible::Value);
            button = accessible(box->button(QMessageBox::Ok))->text(QAccessible::Name);
            box->button(QMessageBox::Ok)->click();
        });
        platform::ui::MessageBox::showMessage(text);
        QCOMPARE(role, QStringLiteral("AlertMessage"));
        QCOMPARE(name, QCoreApplication::applicationName());
        QCOMPARE(value, text);
        QCOMPARE(button, QStringLiteral("OK"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
