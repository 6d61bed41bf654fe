/*
 * Scripts the user gestures that write to the phone book and supplies what the fault tests need
 * around them: starting files, readers for the stored and displayed entries, and the choice of
 * fault points. Each path is a set of closures that capture nothing and reach the windows through
 * the global form pointers, so a path can be run again over every fresh program. A run goes from
 * startProgram() through prepare, clearing the messages, and the gesture; then reported, and after
 * a failure inputLost, judge the windows while readTable() judges the file. The sampling functions
 * take their limits and seed from environment variables.
 */
#include "tests/faults/WritingPaths.h"

#include "app/StartUp.h"
#include "data/PhoneBookFile.h"
#include "platform/db/SearchIndex.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DataSetModel.h"
#include "platform/ui/ErrorHandler.h"
#include "tests/support/Messages.h"
#include "tests/support/TableFiles.h"
#include "tests/support/UserInput.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace faults {

using namespace testing_support;

namespace {

// Entries 1 and 2 share a family name on purpose: the search path looks for it, gets two rows and
// marks the second, so deleting the wrong match would show.
const std::vector<Entry> kStart{{"02188", "علي", "كريمي", "تهران"},
                                {"04133", "سارا", "احمدي", "تبريز"},
                                {"02537", "رضا", "احمدي", "قم"},
                                {"05118", "Mina", "Rostami", "Mashhad"}};

const Entry kTyped{"09121234567", "مينا", "رستمي", "شيراز، خيابان زند"};
const QString kAddedAddress = QStringLiteral("، بازار");
const Entry kInserted{"09350001111", "Reza", "Karimi", "Qom"};

// The result of the wait is dropped, so a window that does not become active stops nothing here;
// it shows later, in what the path stores or reports.
void openList()
{
    clickMenu(mainform->N3);
    (void)QTest::qWaitForWindowActive(list);
}

// Same order as the fields are typed in, so the list compares directly with the typed one.
QStringList boxTexts()
{
    return {add->Edit1->text(), add->Edit2->text(), add->Edit3->text(), add->Edit4->text()};
}

// Counts every error box since the messages were last cleared. They must be cleared between
// prepare and gesture, and again before a retry, or an old error makes a good write look failed.
bool noError(const AppFixture& app)
{
    return boxesAboutTheChange(app).isEmpty();
}

// Works on its own copy, so kStart stays whole. The index must be that of an existing entry.
std::vector<Entry> without(std::vector<Entry> entries, int index)
{
    entries.erase(entries.begin() + index);
    return entries;
}

// The tests use a path's position here as its data row and mix it into the seed, so reordering the
// paths changes which fault points a given seed picks.
std::vector<WritingPath> makePaths()
{
    std::vector<WritingPath> paths;

    std::vector<Entry> added = kStart;
    added.push_back(kTyped);
    paths.push_back({
        "add window's save",
        [](AppFixture&) {
            clickMenu(mainform->N1);
            (void)QTest::qWaitForWindowActive(add);
            // Text goes to whichever box has the focus; Return moves it on, so the order must
            // follow the boxes.
            for (const QString& text : {kTyped.num, kTyped.name, kTyped.family, kTyped.add}) {
                type(text);
                press(Qt::Key_Return);
            }
        },
        [](AppFixture&) { click(add->Button1); },
        [](const AppFixture& app) { return app.messages.messages().contains(kSaved); },
        [](const AppFixture&) {
            const QStringList typed{kTyped.num, kTyped.name, kTyped.family, kTyped.add};
            // As in the other paths, an empty string means nothing was lost; otherwise the text
            // says what was found.
            return boxTexts() == typed ? QString() : QStringLiteral("the boxes hold %1").arg(boxTexts().join(u'|'));
        },
        added,
    });

    std::vector<Entry> edited = kStart;
    edited[1].add += kAddedAddress;
    paths.push_back({
        "cell edit left by Down",
        [](AppFixture&) {
            openList();
            // Row 1, column 3 is the address of kStart[1]. End puts the cursor behind the old text
            // so that typing adds to it, and Return leaves the cell with the edit still pending,
            // since the write belongs to Down.
            clickCell(list->DBGrid1, 1, 3);
            press(Qt::Key_F2);
            press(Qt::Key_End);
            type(kAddedAddress);
            press(Qt::Key_Return);
        },
        [](AppFixture&) { press(Qt::Key_Down); },
        noError,
        [](const AppFixture&) {
            platform::db::Table* t = mainform->Table1;
            // Both are needed for a retry: a pending edit, and the record it began on. recNo()
            // counts from 0, like the grid row clicked.
            if (t->state() != platform::db::Table::State::Edit || t->recNo() != 1)
                return QStringLiteral("the edit is no longer pending on its row");
            const QString value = t->fieldValue(QStringLiteral("add"));
            return value == kStart[1].add + kAddedAddress ? QString()
                                                           : QStringLiteral("the cell holds %1").arg(value);
        },
        edited,
    });

    std::vector<Entry> inserted = kStart;
    // Expected last although typing starts from row 0, because readTable() sorts by rowid and not
    // by place in the grid.
    inserted.push_back(kInserted);
    paths.push_back({
        "Insert, a new row posted",
        [](AppFixture&) {
            openList();
            clickCell(list->DBGrid1, 0, 0);
            press(Qt::Key_Insert);
            type(kInserted.num);
            press(Qt::Key_Tab);
            type(kInserted.name);
            press(Qt::Key_Tab);
            type(kInserted.family);
            press(Qt::Key_Tab);
            type(kInserted.add);
            // Return instead of another Tab ends the last cell; the row has to stay in
            // State::Insert until Up posts it.
            press(Qt::Key_Return);
        },
        [](AppFixture&) { press(Qt::Key_Up); },
        noError,
        [](const AppFixture&) {
            platform::db::Table* t = mainform->Table1;
            if (t->state() != platform::db::Table::State::Insert)
                return QStringLiteral("the new row is no longer pending");
            const QStringList values{t->fieldValue("num"), t->fieldValue("name"), t->fieldValue("family"),
                                     t->fieldValue("add")};
            const QStringList typed{kInserted.num, kInserted.name, kInserted.family, kInserted.add};
            return values == typed ? QString() : QStringLiteral("the new row holds %1").arg(values.join(u'|'));
        },
        inserted,
    });

    paths.push_back({
        "Ctrl+Delete with OK",
        [](AppFixture&) {
            openList();
            clickCell(list->DBGrid1, 1, 2);
        },
        [](AppFixture&) { press(Qt::Key_Delete, Qt::ControlModifier); },
        noError,
        [](const AppFixture&) {
            // The position alone would not do: with entry 1 gone, record 1 would be 02537 instead
            // of 04133.
            return mainform->Table1->recNo() == 1 && mainform->Table1->fieldValue("num") == kStart[1].num
                       ? QString()
                       : QStringLiteral("the marked entry is no longer current");
        },
        without(kStart, 1),
    });

    paths.push_back({
        "search window's delete",
        [](AppFixture&) {
            clickMenu(mainform->N2);
            (void)QTest::qWaitForWindowActive(search);
            click(search->Edit2);
            type(kStart[2].family);
            press(Qt::Key_Return);
            // The second of the two matches, which is kStart[2]. Button4 then only raises the
            // question; the delete waits for Button5.
            clickCell(search->DBGrid1, 1, 0);
            click(search->Button4);
        },
        [](AppFixture&) { click(search->Button5); },
        noError,
        [](const AppFixture&) {
            // A retry clicks Button5 again, so the question must still be up as well as the entry
            // current.
            if (!search->Panel1->isVisible())
                return QStringLiteral("the question is gone");
            return mainform->Table1->fieldValue("num") == kStart[2].num
                       ? QString()
                       : QStringLiteral("the marked entry is no longer current");
        },
        without(kStart, 2),
    });
    return paths;
}

} // namespace

const char* journalName(Journal journal)
{
    return journal == Journal::Wal ? "WAL" : "rollback journal";
}

const std::vector<Entry>& startingEntries()
{
    return kStart;
}

// Built on the first call and kept until the program ends, so references to a path stay valid
// across runs.
const std::vector<WritingPath>& writingPaths()
{
    static const std::vector<WritingPath> paths = makePaths();
    return paths;
}

std::unique_ptr<AppFixture> startProgram(Journal journal)
{
    // The file first, in its mode, then the program over it.
    auto app = std::make_unique<AppFixture>(kStart, true, false);
    // WAL mode is recorded in the database file itself, so the program's own connection finds it
    // when Table1 opens below.
    app->table.exec(journal == Journal::Wal ? QStringLiteral("PRAGMA journal_mode = WAL")
                                            : QStringLiteral("PRAGMA journal_mode = DELETE"));
    platform::ui::guarded([] { mainform->Table1->open(); });
    return app;
}

void writeStartingFile(const QString& dir, Journal journal, bool withIndexes)
{
    const QString path = QDir(dir).filePath(QStringLiteral("bank.db"));
    phonebook::createTableFile(path);
    {
        // The block closes this connection before insertEntries() works on the same path.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec(journal == Journal::Wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
        // Dropped while the table is still empty. There is no IF EXISTS, so an index that
        // createTableFile() did not make ends the call with an exception.
        if (!withIndexes)
            for (const QString& field : phonebook::searchedFields())
                db.exec(("DROP INDEX " + platform::db::searchIndexName("bank", field)).toStdString());
    }
    insertEntries(path, kStart);
}

// Does not throw for SQLite errors: they end up in the error field. Entries read before the
// failure stay in the result, so look at error first, then integrity, then entries.
FileState readTable(const QString& path)
{
    FileState state;
    try {
        // Read-write, as the program opens it, so a journal left behind is
        // rolled back the way the program's next start would.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE, 5000);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        QStringList lines;
        // A sound file gives the single line "ok"; a damaged one can give several, which are
        // joined.
        while (check.executeStep())
            lines << QString::fromStdString(check.getColumn(0).getString());
        state.integrity = lines.join(u'\n');
        // The column name add is quoted because ADD is an SQL keyword.
        SQLite::Statement select(db, R"(SELECT num, name, family, "add" FROM bank ORDER BY rowid)");
        while (select.executeStep()) {
            auto text = [&](int i) { return QString::fromStdString(select.getColumn(i).getString()); };
            state.entries.push_back({text(0), text(1), text(2), text(3)});
        }
    } catch (const std::exception& e) {
        state.error = QString::fromLocal8Bit(e.what());
    }
    return state;
}

// Reads the grid's model and not the file, so a stale display shows up as a difference. The list
// command can put up boxes of its own, so clear the messages first if those matter.
std::vector<Entry> listShown()
{
    clickMenu(mainform->N3);
    std::vector<Entry> shown;
    const QAbstractItemModel* model = list->DBGrid1->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        auto cell = [&](int column) { return model->index(row, column).data().toString(); };
        shown.push_back({cell(0), cell(1), cell(2), cell(3)});
    }
    return shown;
}

// Only the ending is compared, full stop included, since the text before it varies with the error.
bool isReadReport(const QString& text)
{
    return text.endsWith(QString::fromLatin1(platform::ui::DataSetModel::kReadFailureNote) + u'.');
}

// Questions and notices are left out by their kind, so a confirmation asked by a delete does not
// count as a failure.
QStringList boxesAboutTheChange(const AppFixture& app)
{
    QStringList texts;
    for (const auto& shown : app.messages.shown())
        if (shown.kind == platform::ui::MessageBox::Kind::Error && !isReadReport(shown.text))
            texts << shown.text;
    return texts;
}

namespace {
QtMessageHandler previousHandler = nullptr;

void dropOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Type and prefix must both match; everything else goes on to the earlier handler, so Qt Test
    // still sees real warnings.
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    previousHandler(type, context, message);
}
} // namespace

// Call it once: a second call would make the filter its own predecessor, and the next message it
// passes on would recurse without end.
void quietOffscreenNotes()
{
    previousHandler = qInstallMessageHandler(dropOffscreenNotes);
}

// Being set is enough, whatever the value: "0" turns the full sweep on too.
bool fullSweep()
{
    return qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_FULL");
}

long sampleSize()
{
    return qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_SAMPLE") ? qEnvironmentVariableIntValue("PHONEBOOK_FAULTS_SAMPLE")
                                                                : 12;
}

// The variable wins over the rest. With nothing set the result is 12, and with only the full sweep
// asked for it is 400.
long allocationSample()
{
    if (qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_ALLOCATIONS"))
        return qEnvironmentVariableIntValue("PHONEBOOK_FAULTS_ALLOCATIONS");
    return fullSweep() ? 400 : sampleSize();
}

// Drawn and printed on the first call, then fixed for the process, so the printed number is enough
// to repeat every path's sample.
unsigned runSeed()
{
    static const unsigned seed = [] {
        // Read as unsigned: half the seeds printed are past an int's range.
        const unsigned s = qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_SEED")
                               ? qEnvironmentVariable("PHONEBOOK_FAULTS_SEED").toUInt()
                               : QRandomGenerator::system()->generate();
        qInfo("seed %u (set PHONEBOOK_FAULTS_SEED to replay)", s);
        return s;
    }();
    return seed;
}

// Gives 1-based call numbers in rising order without repeats, and none when count is 0.
std::vector<long> faultPoints(long count, long sample, unsigned seed, bool alwaysSample)
{
    std::vector<long> points;
    if ((fullSweep() && !alwaysSample) || count <= sample) {
        for (long n = 1; n <= count; ++n)
            points.push_back(n);
        return points;
    }
    // Every step-th call from a random start, and the first and last always.
    const double step = double(count) / double(sample);
    QRandomGenerator random(seed);
    const double start = random.generateDouble() * step;
    // Goes in before the loop, which compares with the last point; a start that also falls on call
    // 1 is then skipped, as is a step that lands on the last call.
    points.push_back(1);
    for (double at = start; at < double(count); at += step)
        if (const long n = long(at) + 1; n > points.back() && n < count)
            points.push_back(n);
    points.push_back(count);
    return points;
}

} // namespace faults
