// A long random run of what a person does, through the real windows: adds
// with good and incomplete input, searches exact and by prefix (some finding
// nothing), the list command, a cell edited, a new row begun and given up, a
// cell or a new row typed into and, its editor still open, a list command, a
// search or another window chosen by mouse or by keys,
// deletes from the list's grid and from the search window, answered yes and
// no; and now and then another program (the sqlite3 tool) adding or deleting
// an entry. A small model says after every step what each grid on screen must
// show and what the file must hold, and both are checked.
//
// What the grids show follows the program's own rule: the rows listed by the
// last search or list command, with the user's own saves and deletes applied;
// another program's changes show from the next listing on. The other program
// deletes only entries no grid shows, so no step meets a row that went away
// under it.
//
// PHONEBOOK_SOAK_STEPS steps (3000 unless set); the seed is printed and
// PHONEBOOK_FAULTS_SEED repeats a run.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "tests/faults/WritingPaths.h"
#include "data/PhoneBook.h"
#include "testkit/TableActions.h"
#include "tests/support/Messages.h"
#include "tests/support/UserInput.h"

#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <random>
#include <set>

using namespace faults;
using namespace testing_support;

namespace {

// Texts no two of which the search's folding takes for one another.
const QStringList kNames{"Ali", "Sara", "Reza", "Mina", "Amir", "علي", "سارا", "رضا", "Ali Reza", "Sa"};
const QStringList kFamilies{"Karimi", "Ahmadi", "Rostami", "Karami", "احمدي", "رستمي", "Ka"};
const QStringList kAddresses{"Tehran", "Tabriz", "Qom", "تهران", "تبريز", "قم", "Teh"};

// How often each kind of step comes: more adds than deletes, so the table
// grows past a screen and past the rows a first listing reads.
constexpr int kKinds = 13;
constexpr double kWeights[kKinds] = {20, 5, 12, 8, 10, 4, 6, 3, 6, 3, 8, 3, 8};

struct Row {
    std::int64_t rowid;
    Entry entry;
};

struct Filter {
    int field = -1; // -1: none; 1 name, 2 family, 3 add
    QString text;
    bool passes(const Entry& e) const
    {
        if (field < 0)
            return true;
        const QString& value = field == 1 ? e.name : field == 2 ? e.family : e.add;
        if (text.size() >= 2 && text.endsWith(u'*'))
            return value.startsWith(text.chopped(1));
        return value == text;
    }
};

class Model {
public:
    std::vector<Row> rows; // the file, in row-id order
    std::set<std::int64_t> listed;
    Filter filter;

    std::int64_t nextRowid() const { return rows.empty() ? 1 : rows.back().rowid + 1; }
    std::int64_t append(const Entry& e)
    {
        const std::int64_t id = nextRowid();
        rows.push_back({id, e});
        return id;
    }
    void relist()
    {
        listed.clear();
        for (const Row& r : rows)
            listed.insert(r.rowid);
    }
    std::vector<const Row*> view() const
    {
        std::vector<const Row*> shown;
        for (const Row& r : rows)
            if (listed.count(r.rowid) && filter.passes(r.entry))
                shown.push_back(&r);
        return shown;
    }
    std::vector<Entry> entries() const
    {
        std::vector<Entry> all;
        for (const Row& r : rows)
            all.push_back(r.entry);
        return all;
    }
    void erase(std::int64_t rowid)
    {
        rows.erase(std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.rowid == rowid; }));
        listed.erase(rowid);
    }
    Row* find(std::int64_t rowid)
    {
        for (Row& r : rows)
            if (r.rowid == rowid)
                return &r;
        return nullptr;
    }
};

// Where two lists of entries part: their sizes and the first rows that differ.
QString difference(const std::vector<Entry>& got, const std::vector<Entry>& want)
{
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    auto around = [&](const std::vector<Entry>& v) {
        std::vector<Entry> part(v.begin() + std::ptrdiff_t(std::min(i, v.size())),
                                v.begin() + std::ptrdiff_t(std::min(i + 3, v.size())));
        return describe(part);
    };
    return QStringLiteral("%1 rows against %2; from row %3: %4, against %5")
        .arg(got.size()).arg(want.size()).arg(i).arg(around(got), around(want));
}

// The grid's row that shows a record (0 first among all the grid lists),
// scrolled there first: a grid holds only the rows on screen.
int rowOnScreen(platform::ui::DBGrid* grid, int record)
{
    const int row = grid->rowOfRecord(record);
    if (row < 0 || row >= grid->pageRows())
        grid->verticalScrollBar()->setValue(record);
    return grid->rowOfRecord(record);
}

// Every record as the grid shows it, read screenful by screenful; the grid
// is scrolled back where it was.
std::vector<Entry> gridRows(platform::ui::DBGrid* grid)
{
    std::vector<Entry> shown;
    // The grid scrolls over the rows the table has listed; asked for the
    // exact count, the table lists the rest, and the grid hears of it from
    // the event loop.
    const int records = grid->recordCount();
    for (int i = 0; i < 100 && grid->dataSetModel()->totalRows() < records; ++i)
        QCoreApplication::processEvents();
    const int top = grid->verticalScrollBar()->value();
    const QAbstractItemModel* m = grid->model();
    for (int record = 0; record < records; ++record) {
        const int row = rowOnScreen(grid, record);
        auto cell = [&](int column) { return m->index(row, column).data().toString(); };
        shown.push_back({cell(0), cell(1), cell(2), cell(3)});
    }
    grid->verticalScrollBar()->setValue(top);
    return shown;
}

QString sqlText(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// The other program: the sqlite3 tool, waiting for the file as long as the program does.
QString otherProgram(const QString& path, const QString& sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), path, sql});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: %1").arg(QString::fromLocal8Bit(tool.readAllStandardError()));
    return QString();
}

// The main window's menu by keys, as a person without a mouse reaches it:
// the window brought to the front, F10, the arrows to the item, Enter.
void chooseByKeys(QAction* item)
{
    platform::ui::showForm(mainform);
    (void)QTest::qWaitForWindowActive(mainform);
    QMenuBar* bar = mainform->MainMenu1;
    // The bar that had the keyboard when the window was left takes it back
    // with the window, an item marked; F10 would leave it then.
    if (!bar->activeAction())
        QTest::keyClick(mainform, Qt::Key_F10);
    settle();
    const QList<QAction*> items = bar->actions();
    for (int i = 0; i < items.size() && bar->activeAction() && bar->activeAction() != item; ++i) {
        const bool onwards = items.indexOf(bar->activeAction()) < items.indexOf(item);
        QTest::keyClick(bar, onwards ? Qt::Key_Left : Qt::Key_Right); // the bar reads from right to left
        settle();
    }
    QTest::keyClick(bar, Qt::Key_Return);
    settle();
}

void replaceText(QLineEdit* box, const QString& text)
{
    click(box);
    pressControl('a');
    if (text.isEmpty())
        press(Qt::Key_Backspace);
    else
        type(text);
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { quietOffscreenNotes(); }

    // Found by the soak below: another program deletes an entry past the
    // first screen of rows and adds one, the user saves one, and a search
    // comes before or after. The list command used to show the deleted
    // entry's row and not the added one: lifting the filter added to the
    // rows kept only those above the highest kept id, which the user's own
    // save had raised above the other program's entry, and the count of
    // rows, one gone and one come, agreed.
    void listCommandShowsWhatAnotherProgramChanged_data()
    {
        QTest::addColumn<bool>("changedUnderTheSearch");
        QTest::newRow("changed while the search is shown") << true;
        QTest::newRow("changed before the search") << false;
    }

    void listCommandShowsWhatAnotherProgramChanged()
    {
        QFETCH(bool, changedUnderTheSearch);
        std::vector<Entry> entries;
        for (int i = 0; i < 70; ++i)
            entries.push_back({QStringLiteral("0%1").arg(i), QStringLiteral("Name%1").arg(i), QStringLiteral("Family"),
                               QStringLiteral("Address")});
        AppFixture app(entries);
        platform::db::Table* table = mainform->Table1;
        QCOMPARE(table->recordCount(), 70);
        auto otherProgram = [&] {
            app.table.exec(QStringLiteral("DELETE FROM bank WHERE num = '067'; "
                                          "INSERT INTO bank VALUES ('other', 'Other', 'Family', 'Address')"));
        };
        auto save = [&] {
            saveEntry(*table, Entry{QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Family"),
                                    QStringLiteral("Address")});
        };
        if (!changedUnderTheSearch) {
            otherProgram();
            save();
        }
        table->setFilter(phonebook::searchFilter(phonebook::kName, QStringLiteral("Name3")));
        table->setFiltered(true);
        if (changedUnderTheSearch) {
            otherProgram();
            save();
        }
        table->setFiltered(false);
        // The rows caught up at once are checked by a listing of every row
        // on a thread of its own; what it finds is what the grid ends with.
        QTRY_VERIFY_WITH_TIMEOUT(!table->checkingRows(), 30000);
        QStringList shown;
        for (int row = 0; row < table->recordCount(); ++row)
            shown << table->value(row, 0);
        QStringList inFile;
        for (const Entry& e : app.table.entries())
            inFile << e.num;
        QCOMPARE(shown, inFile);
    }

    void randomUseMatchesTheModel()
    {
        const unsigned seed = runSeed();
        const long steps = qEnvironmentVariableIsSet("PHONEBOOK_SOAK_STEPS")
                               ? long(qEnvironmentVariableIntValue("PHONEBOOK_SOAK_STEPS"))
                               : 3000;
        std::mt19937 random(seed);
        auto pick = [&](const QStringList& pool) { return pool[int(random() % unsigned(pool.size()))]; };
        auto chance = [&](int percent) { return int(random() % 100u) < percent; };

        AppFixture app;
        Model model;
        model.relist();
        long numbers = 0;
        long counts[kKinds] = {};
        const char* kinds[kKinds] = {"add", "add incomplete", "search", "list command", "edit", "insert abandoned",
                                     "grid delete", "grid delete cancelled", "search delete", "search delete no",
                                     "other program adds", "other program deletes", "typed, then a command"};

        // The list command; a step that needs the list shown takes it instead.
        const auto listCommand = [&] {
            clickMenu(mainform->N3);
            model.filter = {};
            model.relist();
            return QStringLiteral("list command");
        };

        // A search typed into the search window (shown) for `text` in `field`
        // (1 name, 2 family, 3 address): the model lists the same, and
        // "not foand" is expected when nothing is found.
        const auto searchFor = [&](int field, const QString& text, QStringList& expected) {
            QLineEdit* box = field == 1 ? search->Edit1 : field == 2 ? search->Edit2 : search->Edit3;
            replaceText(box, text);
            press(Qt::Key_Return);
            model.filter = {field, text};
            model.relist();
            if (model.view().empty())
                expected << kNotFound;
        };
        const auto poolOf = [](int field) -> const QStringList& {
            return field == 1 ? kNames : field == 2 ? kFamilies : kAddresses;
        };

        for (long step = 0; step < steps; ++step) {
            app.messages.clear();
            QStringList expected; // the boxes the step must show, in order
            const std::vector<const Row*> view = model.view();
            const bool listShown = list->isVisible() && list->DBGrid1->model();
            const bool searchShown = search->isVisible();
            int kind = int(std::discrete_distribution<int>(std::begin(kWeights), std::end(kWeights))(random));
            QString what;

            switch (kind) {
            case 0:
            case 1: { // add
                const Entry e{QStringLiteral("09%1").arg(++numbers, 9, 10, QChar(u'0')), pick(kNames),
                              pick(kFamilies), pick(kAddresses)};
                const bool complete = kind == 0;
                const int missing = int(random() % 4u);
                clickMenu(mainform->N1);
                QLineEdit* boxes[] = {add->Edit1, add->Edit2, add->Edit3, add->Edit4};
                const QString texts[] = {e.num, e.name, e.family, e.add};
                for (int i = 0; i < 4; ++i)
                    replaceText(boxes[i], complete || i != missing ? texts[i] : QString());
                click(add->Button1);
                what = QStringLiteral("add %1").arg(describe({e}));
                if (complete) {
                    const std::int64_t id = model.append(e);
                    model.listed.insert(id);
                    expected << kSaved;
                } else {
                    expected << kIncomplete;
                }
                break;
            }
            case 2: { // search: exact, by prefix, or for nothing there
                const int field = 1 + int(random() % 3u);
                QString text = pick(poolOf(field));
                if (chance(30))
                    text = text.left(2) + u'*';
                else if (chance(10))
                    text += QStringLiteral("zz");
                clickMenu(mainform->N2);
                searchFor(field, text, expected);
                what = QStringLiteral("search field %1 for %2").arg(field).arg(text);
                break;
            }
            case 3:
                what = listCommand();
                break;
            case 4: // edit a cell of the list's grid, left by Down or Up
            case 5: // Insert, then Escape
            case 6:
            case 7: { // Ctrl+Delete, OK or Cancel
                if (!listShown || view.size() < 2) {
                    kind = 3;
                    what = listCommand();
                    break;
                }
                list->activateWindow();
                (void)QTest::qWaitForWindowActive(list);
                const int row = int(random() % unsigned(view.size()));
                const std::int64_t rowid = view[std::size_t(row)]->rowid;
                if (kind == 4) {
                    clickCell(list->DBGrid1, rowOnScreen(list->DBGrid1, row), 3);
                    press(Qt::Key_F2);
                    press(Qt::Key_End);
                    type(QStringLiteral("x"));
                    press(Qt::Key_Return);
                    press(row + 1 < int(view.size()) ? Qt::Key_Down : Qt::Key_Up);
                    model.find(rowid)->entry.add += u'x';
                    what = QStringLiteral("edit row %1").arg(row);
                } else if (kind == 5) {
                    clickCell(list->DBGrid1, rowOnScreen(list->DBGrid1, row), 0);
                    press(Qt::Key_Insert);
                    press(Qt::Key_Escape);
                    what = QStringLiteral("insert abandoned");
                } else {
                    clickCell(list->DBGrid1, rowOnScreen(list->DBGrid1, row), 2);
                    app.messages.answerNext(kind == 6);
                    press(Qt::Key_Delete, Qt::ControlModifier);
                    expected << QStringLiteral("Delete record?");
                    if (kind == 6)
                        model.erase(rowid);
                    what = QStringLiteral("Ctrl+Delete row %1, %2").arg(row).arg(kind == 6 ? "OK" : "Cancel");
                }
                break;
            }
            case 8:
            case 9: { // the search window's delete, yes or no
                if (!searchShown || view.empty()) {
                    kind = 2;
                    clickMenu(mainform->N2);
                    searchFor(2, QStringLiteral("Ka*"), expected);
                    what = QStringLiteral("search family for Ka*");
                    break;
                }
                search->activateWindow();
                (void)QTest::qWaitForWindowActive(search);
                const int row = int(random() % unsigned(view.size()));
                clickCell(search->DBGrid1, rowOnScreen(search->DBGrid1, row), 0);
                click(search->Button4);
                click(kind == 8 ? search->Button5 : search->Button6);
                if (kind == 8)
                    model.erase(view[std::size_t(row)]->rowid);
                what = QStringLiteral("search delete row %1, %2").arg(row).arg(kind == 8 ? "yes" : "no");
                break;
            }
            case 12: { // typed into the list's grid, the editor open, then a command
                if (!listShown || view.empty() || model.filter.field >= 0) {
                    kind = 3;
                    what = listCommand();
                    break;
                }
                list->activateWindow();
                (void)QTest::qWaitForWindowActive(list);
                platform::ui::DBGrid* grid = list->DBGrid1;
                const int row = int(random() % unsigned(view.size()));
                const bool newRow = chance(40);
                if (newRow) {
                    clickCell(grid, rowOnScreen(grid, row), 0);
                    press(Qt::Key_Insert);
                    const Entry e{QStringLiteral("08%1").arg(++numbers, 9, 10, QChar(u'0')), {}, {}, {}};
                    type(e.num);
                    const std::int64_t id = model.append(e);
                    model.listed.insert(id);
                    what = QStringLiteral("new row %1").arg(e.num);
                } else {
                    const QModelIndex cell = grid->model()->index(rowOnScreen(grid, row), 3);
                    if (chance(50)) { // by mouse: the cell marked, then a double click opens its editor
                        clickCell(grid, cell.row(), 3);
                        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
                        settle();
                    } else {
                        clickCell(grid, cell.row(), 3);
                        press(Qt::Key_F2);
                    }
                    press(Qt::Key_End);
                    type(QStringLiteral("y"));
                    model.find(view[std::size_t(row)]->rowid)->entry.add += u'y';
                    what = QStringLiteral("row %1 edited").arg(row);
                }
                if (chance(50)) {
                    press(Qt::Key_Down); // on the last row or the new one, nowhere to go
                    what += QStringLiteral(", Down");
                }
                const bool byKeys = chance(30);
                auto choose = [&](QAction* item) { byKeys ? chooseByKeys(item) : clickMenu(item); };
                if (chance(30)) { // another window first
                    QAction* other = chance(50) ? mainform->N1 : mainform->N4;
                    choose(other);
                    what += other == mainform->N1 ? QStringLiteral(", add window") : QStringLiteral(", information");
                }
                if (chance(60)) {
                    choose(mainform->N3);
                    model.filter = {};
                    model.relist();
                    what += QStringLiteral(", list command");
                } else {
                    const int field = 1 + int(random() % 3u);
                    const QString text = pick(poolOf(field)).left(2) + u'*';
                    choose(mainform->N2);
                    searchFor(field, text, expected);
                    what += QStringLiteral(", search field %1 for %2").arg(field).arg(text);
                }
                what += byKeys ? QStringLiteral(" (keys)") : QStringLiteral(" (mouse)");
                break;
            }
            case 10: { // another program adds an entry
                const Entry e{QStringLiteral("07%1").arg(++numbers, 9, 10, QChar(u'0')), pick(kNames),
                              pick(kFamilies), pick(kAddresses)};
                const QString failed = otherProgram(
                    app.table.path(), QStringLiteral("INSERT INTO bank (num, name, family, \"add\") VALUES (%1, %2, %3, %4)")
                                          .arg(sqlText(e.num), sqlText(e.name), sqlText(e.family), sqlText(e.add)));
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                model.append(e);
                what = QStringLiteral("another program adds %1").arg(describe({e}));
                break;
            }
            case 11: { // another program deletes an entry no grid shows
                std::vector<std::int64_t> hidden;
                const auto shown = model.view();
                for (const Row& r : model.rows)
                    if (std::none_of(shown.begin(), shown.end(), [&](const Row* s) { return s->rowid == r.rowid; }))
                        hidden.push_back(r.rowid);
                if (hidden.empty()) {
                    what = QStringLiteral("another program finds nothing to delete");
                    break;
                }
                const std::int64_t rowid = hidden[random() % hidden.size()];
                const QString failed =
                    otherProgram(app.table.path(), QStringLiteral("DELETE FROM bank WHERE rowid = %1").arg(rowid));
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                model.erase(rowid);
                what = QStringLiteral("another program deletes row id %1").arg(rowid);
                break;
            }
            }
            ++counts[kind];
            if (qEnvironmentVariableIsSet("PHONEBOOK_SOAK_TRACE"))
                qInfo("step %ld: %s", step, qPrintable(what));

            // What the step showed, what the grids show once a check of the
            // rows after another program's write is done, what the file holds.
            QTRY_VERIFY_WITH_TIMEOUT(!mainform->Table1->checkingRows(), 30000);
            const QString where = QStringLiteral("step %1 (%2), seed %3 (set PHONEBOOK_FAULTS_SEED to repeat)")
                                      .arg(step).arg(what).arg(seed);
            QVERIFY2(app.messages.texts() == expected,
                     qPrintable(QStringLiteral("%1: showed %2, expected %3")
                                    .arg(where, app.messages.texts().join(" | "), expected.join(" | "))));
            std::vector<Entry> shown;
            for (const Row* r : model.view())
                shown.push_back(r->entry);
            for (platform::ui::DBGrid* grid : {list->DBGrid1, search->DBGrid1}) {
                if (!grid->isVisible())
                    continue;
                const std::vector<Entry> rows = gridRows(grid);
                QVERIFY2(rows == shown, qPrintable(QStringLiteral("%1: the grid of %2 against the model: %3")
                                                       .arg(where, grid->window()->windowTitle(),
                                                            difference(rows, shown))));
            }
            const FileState file = readTable(app.table.path());
            QVERIFY2(file.integrity == u"ok" && file.entries == model.entries(),
                     qPrintable(QStringLiteral("%1: the file (%2) against the model: %3")
                                    .arg(where, file.integrity + file.error, difference(file.entries, model.entries()))));
        }
        QStringList mix;
        for (int k = 0; k < kKinds; ++k)
            mix << QStringLiteral("%1 %2").arg(counts[k]).arg(kinds[k]);
        qInfo("soak: %ld steps, seed %u, %zu entries at the end; %s", steps, seed, model.rows.size(),
              qPrintable(mix.join(", ")));
    }
};

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
