// phonebook-bench-gui: the phone book's windows as a person waits for them, on
// a real X server (an Xvfb this starts), against baselines in the same run:
// the same steps over smaller tables (the same share of matches at each size,
// bench/Terms.h) and over a table of a few entries, and a bare QTableView over
// a minimal model answering from the same statements (the toolkit's floor);
// start-up against a bare QWidget.
//
//   phonebook-bench-gui --large=SIZE:DIR [--mid=SIZE:DIR ...] --small=SIZE:DIR
//                       [--repetitions=N] [--startups=N] [--steps=STEP,...]
//
// Each DIR holds a bank.db of SIZE entries that the benchmark changes (a cell
// is edited, another process appends, deletes and edits entries). Every
// repetition starts the programs afresh (gui/ours.cpp over each table,
// gui/bare.cpp over the large one), first timing `startups` start-ups of the
// program over each table and of the bare QWidget (5 with scripts/bench), in
// random order, then takes them through the steps below turn about, in random
// order within each step; each program times its own steps (gui/Agent.h).
// Prints the medians, one line per step and baseline,
//
//   STEP/SIZE:BASELINE ours_ms baseline_ms ratio
//
// BASELINE being the small table's size, then each middle table's, "bare", or
// "raw" (for the steps after another program deleted or edited an entry: one
// listing of every row id with the SQLite C API on a connection of its own,
// in a turn of its own); "list_first_rows" is the list window's first show to
// the first frame with rows in its grid, where "list_first_show" waits for the
// program to be idle. Then the start-up lines against the bare QWidget
// ("startup/SIZE:qwidget", then their quartiles); then, per step at the large
// and small sizes, the grid pixels painted and the rows announced to the
// grids; then "gui_peak_rss_mb N", the largest peak of the whole program over
// the large table, and "gui_peak_rss_mb/SIZE N" over each; with a middle
// table, a growth table (markdown) of each step's median at each size but the
// small one. A step that finds
// a message box open before its input, or leaves one open after it (a search
// that found nothing, outside the step that means to find nothing), or that
// the program does not answer, is not counted: the box is closed, the other
// steps go on, and after the figures one line says what failed, "failed
// STEP/SIZE (repetition N): WHAT"; the exit status is then 1. (A step with
// no sample left shows "- - -".)

#include "Terms.h"
#include "gui/Child.h"

#include "platform/db/Collation.h"
#include "platform/db/RowIds.h"
#include "testkit/Xvfb.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string binDir;
std::string display;

// --- the sides ---------------------------------------------------------------------

struct Side {
    std::string name; // "large", "small", "bare", or a middle table's size
    long long size = 0;
    std::string dir, path;
    bench::Terms terms;
    bench::Term half; // the first letter most family names share
    std::unique_ptr<bench::Child> child;
};

std::string hex(const QString& text)
{
    return text.toUtf8().toHex().toStdString();
}

// `command` with {exact}, {common}, {rare}, {miss}, {half} and {char} put in.
std::string fill(std::string command, const Side& side, int repetition)
{
    const std::pair<const char*, std::string> fields[] = {
        {"{exact}", hex(side.terms.exact.text)},   {"{common}", hex(side.terms.prefixCommon.text)},
        {"{rare}", hex(side.terms.prefixRare.text)}, {"{miss}", hex(side.terms.miss.text)},
        {"{half}", hex(side.half.text)},           {"{char}", std::string(1, char('a' + repetition % 26))},
    };
    for (const auto& [mark, value] : fields)
        if (const auto at = command.find(mark); at != std::string::npos)
            command.replace(at, std::strlen(mark), value);
    return command;
}

// What another program does to the file before a step: appends one entry,
// deletes one from the middle of the table, or changes the listing field
// (the first name) of one there. Done from this process, through its own
// connection, with the SQL another tool would run.
enum class Outside { None, Append, Delete, Edit };

// The entry the other program deletes or edits: another each time, the first
// at or after a point that moves on through the table (else the nearest
// before it), never one a search meant to find something finds (the steps
// search first, every repetition; a search finding nothing would leave its
// message box in the way of the steps after it). Over a small table the
// deletes would otherwise soon take every entry one of them finds: ten
// entries lose the two whose family names start with the half search's
// letter by the sixth repetition. 0 when there is none.
std::int64_t middleRow(sqlite3* db, const Side& side, int repetition)
{
    const std::int64_t entries = std::max<std::int64_t>(side.terms.entries, 1);
    const std::int64_t point = (entries / 3 + repetition * 7) % entries + 1;
    // The terms as the searches compare them: folded, without the '*'.
    auto folded = [](const bench::Term& term) {
        QString text = term.text;
        if (text.endsWith(u'*'))
            text.chop(1);
        return platform::db::foldForComparison(text);
    };
    const QString exact = folded(side.terms.exact);
    const QString prefixes[] = {folded(side.terms.prefixCommon), folded(side.terms.prefixRare), folded(side.half)};
    auto spared = [&](const unsigned char* text) {
        const QString family = platform::db::foldForComparison(QString::fromUtf8(reinterpret_cast<const char*>(text)));
        return family == exact ||
               std::any_of(std::begin(prefixes), std::end(prefixes), [&](const QString& p) { return family.startsWith(p); });
    };
    std::int64_t found = 0;
    for (const char* sql : {"SELECT rowid, family FROM bank WHERE rowid >= ? ORDER BY rowid",
                            "SELECT rowid, family FROM bank WHERE rowid < ? ORDER BY rowid DESC"}) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("outside: ") + sqlite3_errmsg(db));
        sqlite3_bind_int64(stmt, 1, point);
        while (!found && sqlite3_step(stmt) == SQLITE_ROW)
            if (!spared(sqlite3_column_text(stmt, 1)))
                found = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        if (found)
            break;
    }
    return found;
}

void writeFromOutside(const std::string& path, Outside what, const Side& side, int repetition)
{
    if (what == Outside::None)
        return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("outside: " + path);
    sqlite3_busy_timeout(db, 5000);
    std::string error;
    auto run = [&](const char* sql, std::int64_t rowid) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK && rowid)
            rc = sqlite3_bind_int64(stmt, 1, rowid);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_DONE)
            rc = SQLITE_OK;
        if (rc != SQLITE_OK && error.empty())
            error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    };
    if (what == Outside::Append) {
        run(R"(INSERT INTO bank (num, name, family, "add") VALUES ('02155501234', 'Outside', 'Writer', 'Elsewhere'))",
            0);
    } else if (const std::int64_t rowid = middleRow(db, side, repetition); rowid) {
        run(what == Outside::Delete ? "DELETE FROM bank WHERE rowid = ?"
                                    : "UPDATE bank SET name = 'Changed ' || name WHERE rowid = ?",
            rowid);
    }
    sqlite3_close(db);
    if (!error.empty())
        throw std::runtime_error("outside write failed: " + error);
}

// The floor for catching up after another program deleted or edited: one
// listing of every row id with the SQLite C API, as the table lists them (the
// same statement and collector, the same sort), on a connection of its own
// opened for it (which reads the file afresh, as the other program's write
// makes the table's connection do).
class RawListing {
public:
    explicit RawListing(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            platform::db::registerRowIdCollector(db_, &sink_) != SQLITE_OK ||
            sqlite3_prepare_v3(db_, R"(SELECT collect_rowids(rowid) FROM "bank" INDEXED BY "bank_name_folded")", -1,
                               SQLITE_PREPARE_PERSISTENT, &all_, nullptr) != SQLITE_OK)
            throw std::runtime_error("raw listing: " + std::string(sqlite3_errmsg(db_)));
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawListing()
    {
        sqlite3_finalize(all_);
        sqlite3_close(db_);
    }
    RawListing(const RawListing&) = delete;
    RawListing& operator=(const RawListing&) = delete;

    double time()
    {
        const auto t0 = Clock::now();
        ids_.clear();
        sink_ = &ids_;
        const int rc = sqlite3_step(all_);
        sink_ = nullptr;
        sqlite3_reset(all_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error("raw listing failed");
        platform::db::sortRowIds(ids_);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* all_ = nullptr;
    std::vector<std::int64_t> ids_;
    std::vector<std::int64_t>* sink_ = nullptr;
};

// The widest search by family name: the first letter most entries share (a
// quarter of them in the tables phonebook-bench-gen makes; no prefix of a
// family name there matches half).
bench::Term halfPrefix(const std::string& path)
{
    const bench::Terms t = bench::chooseTerms(path); // checks the file is readable
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT substr(family, 1, 1), count(*) FROM bank GROUP BY 1 ORDER BY 2 DESC", -1, &stmt,
                       nullptr);
    std::vector<std::pair<std::string, std::int64_t>> letters;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        letters.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                             sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    bench::Term best;
    for (const auto& [letter, count] : letters)
        if (std::abs(double(count) - 0.5 * double(t.entries)) < std::abs(double(best.matches) - 0.5 * double(t.entries)))
            best = {QString::fromStdString(letter) + u'*', count};
    return best;
}

// --- the steps ---------------------------------------------------------------------

struct Step {
    std::string name;
    std::vector<std::string> prep;  // untimed, before
    std::vector<std::string> timed; // each sent as "time ...", their times summed
    std::vector<std::string> after; // untimed, after
    bool bare = false;              // the bare view does it too
    Outside outside = Outside::None; // what another process does first
    bool raw = false;               // against the raw listing too (a turn of its own)
};

const std::vector<Step> kSteps = {
    {"list_first_show", {"raise main"}, {"click menu:N3"}, {}, true},
    // Nothing changes but the active window: the cursor stays on the first row.
    {"list_again", {"raise main"}, {"click menu:N3"}, {}},
    {"page_down", {"raise list", "click list-cell", "key ctrl+Home"}, {"key Next"}, {}, true},
    {"ctrl_end", {"raise list"}, {"key ctrl+End"}, {}, true},
    {"search_exact",
     {"raise main", "click menu:N2", "raise search", "text search-box {exact}", "click search-box"},
     {"key Return"},
     {},
     true},
    {"search_same", {"raise search"}, {"key Return"}, {}},
    {"list_after_search", {"raise main"}, {"click menu:N3"}, {}},
    {"search_prefix_common",
     {"raise search", "text search-box {common}", "click search-box"},
     {"key Return"},
     {},
     true},
    {"search_prefix_rare", {"raise search", "text search-box {rare}", "click search-box"}, {"key Return"}, {}, true},
    {"search_miss", {"raise search", "text search-box {miss}", "click search-box"}, {"key Return"}, {"key Return"},
     true},
    {"search_prefix_half", {"raise search", "text search-box {half}", "click search-box"}, {"key Return"}, {}, true},
    {"cell_save", {"raise main", "click menu:N3", "raise list", "click list-cell"}, {"key {char}", "key Down"}, {}},
    {"list_after_append",
     {"raise search", "text search-box {exact}", "click search-box", "key Return", "raise main"},
     {"click menu:N3"},
     {},
     false,
     Outside::Append},
    // The same, to the grid showing the rows caught up at once, the check of
    // them still under way (the next step waits for it).
    {"list_after_append_shown",
     {"raise search", "text search-box {exact}", "click search-box", "key Return", "raise main", "work unwaited"},
     {"click menu:N3"},
     {"work waited"},
     false,
     Outside::Append},
    {"list_after_delete",
     {"raise search", "text search-box {exact}", "click search-box", "key Return", "raise main"},
     {"click menu:N3"},
     {},
     false,
     Outside::Delete,
     true},
    {"list_after_edit",
     {"raise search", "text search-box {exact}", "click search-box", "key Return", "raise main"},
     {"click menu:N3"},
     {},
     false,
     Outside::Edit,
     true},
    // The search window sent back (hidden) first: its grid need not follow.
    // Last, as no step after it shows that window again.
    {"list_after_back",
     {"raise search", "text search-box {exact}", "click search-box", "key Return", "click back-button", "raise main"},
     {"click menu:N3"},
     {}},
};

struct Sample {
    double ms;
    long long pixels, rows;
    double rowsMs = -1; // to the first frame with rows in a grid (-1: none)
};

// The texts of the modal box open in a program, "" when none is.
std::string openBox(bench::Child& child)
{
    const std::string reply = child.ask("modal");
    if (reply == "modal none")
        return "";
    return QByteArray::fromHex(QByteArray::fromStdString(reply.substr(6))).toStdString();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printLine(const std::string& op, double ours, double baseline)
{
    if (ours < 0 || baseline <= 0) {
        std::printf("%s - - -\n", op.c_str());
        return;
    }
    std::printf("%s %.2f %.2f %.2f\n", op.c_str(), ours, baseline, ours / baseline);
}

// Milliseconds from before the probe started to its last idle moment, and to
// its first frame on the X server.
std::pair<double, double> timeStartup(const std::string& program, const std::string& dir, const std::string& log)
{
    bench::Child child({program}, dir, log, display);
    const std::string line = child.readLine();
    long long idleNs = 0, paintedNs = 0;
    if (std::sscanf(line.c_str(), "idle %lld %lld", &idleNs, &paintedNs) != 2)
        throw std::runtime_error(program + ": " + line);
    auto since = [&](long long ns) {
        return std::chrono::duration<double, std::milli>(Clock::time_point{std::chrono::nanoseconds(ns)} -
                                                         child.started())
            .count();
    };
    return {since(idleNs), since(paintedNs)};
}

int usage()
{
    std::fprintf(stderr, "usage: phonebook-bench-gui --large=SIZE:DIR [--mid=SIZE:DIR ...] --small=SIZE:DIR "
                         "[--repetitions=N] [--startups=N] [--steps=STEP,...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    binDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2).toStdString();
    struct Table {
        std::string name; // "large", "mid", "small"
        long long size;
        std::string dir;
    };
    std::vector<Table> tables;
    int repetitions = 7, startups = 3;
    std::string only; // --steps=a,b: those steps alone (while looking into one)
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
            return usage();
        const std::string key = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
        if (key == "repetitions") {
            repetitions = std::max(1, std::atoi(value.c_str()));
        } else if (key == "steps") {
            only = "," + value + ",";
        } else if (key == "startups") {
            startups = std::max(1, std::atoi(value.c_str()));
        } else if (key == "large" || key == "small" || key == "mid") {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                return usage();
            tables.push_back({key, std::stoll(value.substr(0, colon)),
                              QDir(QString::fromStdString(value.substr(colon + 1))).absolutePath().toStdString()});
        } else {
            return usage();
        }
    }
    auto count = [&](const char* name) {
        return std::count_if(tables.begin(), tables.end(), [&](const Table& t) { return t.name == name; });
    };
    if (count("large") != 1 || count("small") != 1)
        return usage();
    // The large table first, then the middle ones from the largest down, then
    // the small one: the order of the columns of every table printed.
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        auto rank = [](const Table& t) { return t.name == "large" ? 0 : t.name == "mid" ? 1 : 2; };
        return rank(a) != rank(b) ? rank(a) < rank(b) : a.size > b.size;
    });
    const long long large = tables.front().size;

    pid_t xvfb = -1;
    int status = 0;
    try {
        display = testing_support::startXvfb(&xvfb);
        if (display.empty())
            throw std::runtime_error("Xvfb did not start");
        std::fprintf(stderr, "phonebook-bench-gui: Xvfb on %s\n", display.c_str());

        // Ours over each table, then the bare view over the large one.
        std::vector<Side> sides(tables.size() + 1);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            sides[i].name = tables[i].name == "mid" ? std::to_string(tables[i].size) : tables[i].name;
            sides[i].size = tables[i].size;
            sides[i].dir = tables[i].dir;
        }
        sides.back().name = "bare";
        sides.back().size = large;
        sides.back().dir = tables.front().dir;
        for (Side& s : sides) {
            s.path = s.dir + "/bank.db";
            s.terms = bench::chooseTerms(s.path);
            s.half = halfPrefix(s.path);
            if (s.name != "bare")
                std::fprintf(stderr, "phonebook-bench-gui: %lld entries, searching family names for\n%s  half           '%s' %lld matches\n",
                             s.size, bench::describe(s.terms).c_str(), s.half.text.toStdString().c_str(),
                             static_cast<long long>(s.half.matches));
        }
        const std::string log = QDir(QString::fromStdString(sides[0].dir)).absoluteFilePath(QStringLiteral("../gui.log")).toStdString();

        std::map<std::string, std::vector<double>> startup;         // side name or "qwidget"
        std::map<std::string, std::vector<double>> startupPainted;  // the same, to the first frame
        std::map<std::string, std::map<std::string, std::vector<Sample>>> steps; // side -> step -> samples
        std::map<std::string, std::vector<double>> rss;             // side -> peak MB per repetition
        std::vector<std::string> failures;
        const std::string L = std::to_string(large);
        std::mt19937 rng(17);

        for (int rep = 0; rep < repetitions; ++rep) {
            std::fprintf(stderr, "phonebook-bench-gui: repetition %d of %d\n", rep + 1, repetitions);
            // Start-up, `startups` of each, in random order.
            std::vector<const Side*> order;
            for (int k = 0; k < startups; ++k) {
                for (const Side& s : sides)
                    if (s.name != "bare")
                        order.push_back(&s);
                order.push_back(nullptr); // the bare QWidget
            }
            std::shuffle(order.begin(), order.end(), rng);
            for (const Side* s : order) {
                const std::string name = s ? s->name : "qwidget";
                const auto [idle, painted] =
                    s ? timeStartup(binDir + "/phonebook-bench-startup", s->dir, log)
                      : timeStartup(binDir + "/phonebook-bench-bare", QDir::tempPath().toStdString(), log);
                startup[name].push_back(idle);
                startupPainted[name].push_back(painted);
            }

            for (Side& s : sides) {
                if (s.name == "bare")
                    s.child = std::make_unique<bench::Child>(
                        std::vector<std::string>{binDir + "/phonebook-bench-gui-bare", s.path}, s.dir, log, display);
                else
                    s.child = std::make_unique<bench::Child>(std::vector<std::string>{binDir + "/phonebook-bench-gui-ours"},
                                                             s.dir, log, display);
            }
            for (Side& s : sides)
                if (const std::string line = s.child->readLine(); line != "ready")
                    throw std::runtime_error(s.name + ": " + line);

            for (const Step& step : kSteps) {
                if (!only.empty() && only.find("," + step.name + ",") == std::string::npos)
                    continue;
                std::vector<Side*> turn;
                for (Side& s : sides)
                    if (s.name != "bare" || step.bare)
                        turn.push_back(&s);
                Side rawTurn{"raw", large, sides[0].dir, sides[0].path, sides[0].terms, sides[0].half, nullptr};
                if (step.raw)
                    turn.push_back(&rawTurn);
                std::shuffle(turn.begin(), turn.end(), rng);
                for (Side* s : turn) {
                    if (!s->child) {
                        // The raw listing's turn: one listing on a connection
                        // opened afresh, its cache as empty as another
                        // program's write leaves the table's. (Writing first
                        // would leave that write to the next step of ours.)
                        RawListing raw(s->path);
                        steps["raw"][step.name].push_back({raw.time(), 0, 0});
                        continue;
                    }
                    for (const std::string& c : step.prep)
                        s->child->ask(fill(c, *s, rep));
                    // A message box left open (a search that found nothing)
                    // would take every key and click of the steps after it.
                    std::string fault;
                    if (const std::string box = openBox(*s->child); !box.empty())
                        fault = "a message box (\"" + box + "\") was open before its input";
                    Sample sum{0, 0, 0};
                    if (fault.empty()) {
                        writeFromOutside(s->path, step.outside, *s, rep);
                        for (const std::string& c : step.timed) {
                            const std::string reply = s->child->ask("time " + fill(c, *s, rep));
                            Sample one{};
                            if (std::sscanf(reply.c_str(), "%lf %lld %lld %lf", &one.ms, &one.pixels, &one.rows,
                                            &one.rowsMs) < 3 ||
                                one.ms < 0) {
                                fault = "no response to \"" + c + "\"";
                                break;
                            }
                            // The first rows of the step's last input (a step of one input, where it matters).
                            sum.rowsMs = one.rowsMs < 0 ? -1 : sum.ms + one.rowsMs;
                            sum.ms += one.ms;
                            sum.pixels += one.pixels;
                            sum.rows += one.rows;
                        }
                    }
                    if (fault.empty()) {
                        for (const std::string& c : step.after)
                            s->child->ask(fill(c, *s, rep));
                        if (const std::string box = openBox(*s->child); !box.empty())
                            fault = "it left a message box open (\"" + box + "\")";
                    }
                    if (!fault.empty()) {
                        // The box closed, the step counted as failed, and the
                        // steps after it measured as usual.
                        if (!openBox(*s->child).empty())
                            s->child->ask("dismiss");
                        const std::string size = s->name == "bare" ? s->name : std::to_string(s->size);
                        failures.push_back(step.name + "/" + size + " (repetition " + std::to_string(rep + 1) +
                                           "): " + fault);
                        std::fprintf(stderr, "phonebook-bench-gui: step failed: %s\n", failures.back().c_str());
                        continue;
                    }
                    steps[s->name][step.name].push_back(sum);
                }
            }
            for (Side& s : sides)
                if (s.name != "bare")
                    rss[s.name].push_back(std::stod(s.child->ask("rss").substr(4)) / 1024.0);
            for (Side& s : sides) {
                s.child->send("quit");
                s.child.reset();
            }
        }

        // A step's median time; "list_first_rows" is the list window's first
        // show to its first frame with rows (the rest of the listing may
        // still be under way), where list_first_show is to the program idle.
        auto ms = [&](const std::string& side, const std::string& step) {
            std::vector<double> v;
            if (step == "list_first_rows") {
                for (const Sample& x : steps[side]["list_first_show"])
                    if (x.rowsMs >= 0)
                        v.push_back(x.rowsMs);
            } else {
                for (const Sample& x : steps[side][step])
                    v.push_back(x.ms);
            }
            return median(v);
        };
        std::vector<std::string> stepNames;
        for (const Step& step : kSteps) {
            stepNames.push_back(step.name);
            if (step.name == "list_first_show")
                stepNames.push_back("list_first_rows");
        }
        std::vector<const Side*> ours; // large, the middle ones, small
        for (std::size_t i = 0; i + 1 < sides.size(); ++i)
            ours.push_back(&sides[i]);
        const Side& smallSide = *ours.back();
        // Against the small table first (as before), then against each middle
        // one: the same step, the same share of matches, in the same run.
        for (std::size_t i = ours.size() - 1; i >= 1; --i)
            for (const std::string& name : stepNames)
                printLine(name + "/" + L + ":" + std::to_string(ours[i]->size), ms("large", name),
                          ms(ours[i]->name, name));
        for (const Step& step : kSteps)
            if (step.bare)
                printLine(step.name + "/" + L + ":bare", ms("large", step.name), ms("bare", step.name));
        printLine("list_first_rows/" + L + ":bare", ms("large", "list_first_rows"), ms("bare", "list_first_rows"));
        for (const Step& step : kSteps)
            if (step.raw)
                printLine(step.name + "/" + L + ":raw", ms("large", step.name), ms("raw", step.name));
        for (const Side* s : ours)
            printLine("startup/" + std::to_string(s->size) + ":qwidget", median(startup[s->name]),
                      median(startup["qwidget"]));
        // To the main window's first frame on the X server, before any work
        // the program does once it is shown (the rest of the table's
        // listing, taken in from its thread).
        for (const Side* s : ours)
            printLine("startup_painted/" + std::to_string(s->size) + ":qwidget", median(startupPainted[s->name]),
                      median(startupPainted["qwidget"]));
        // How far the start-ups spread: the quartiles and the count of each.
        auto quartiles = [&](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            char text[64] = "- -";
            if (!v.empty())
                std::snprintf(text, sizeof text, "%.2f %.2f", v[v.size() / 4], v[(3 * v.size()) / 4]);
            return std::string(text);
        };
        for (const Side* s : ours)
            std::printf("startup_quartiles/%lld:qwidget %s %s n=%zu\n", s->size, quartiles(startup[s->name]).c_str(),
                        quartiles(startup["qwidget"]).c_str(), startup[s->name].size());
        // The fastest tenth, which the machine's other work disturbs least.
        auto tenth = [&](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? -1.0 : v[v.size() / 10];
        };
        for (const Side* s : ours)
            printLine("startup_p10/" + std::to_string(s->size) + ":qwidget", tenth(startup[s->name]),
                      tenth(startup["qwidget"]));
        // What each step repainted in the grids and announced to them: at the
        // large size, the small one and (where it runs) the bare view.
        for (const Step& step : kSteps) {
            auto px = [&](const std::string& side) {
                std::vector<double> v;
                for (const Sample& x : steps[side][step.name])
                    v.push_back(double(x.pixels));
                return v.empty() ? std::string("-") : std::to_string((long long)median(v));
            };
            auto rows = [&](const std::string& side) {
                std::vector<double> v;
                for (const Sample& x : steps[side][step.name])
                    v.push_back(double(x.rows));
                return v.empty() ? std::string("-") : std::to_string((long long)median(v));
            };
            std::printf("painted/%s px %s %s %s rows %s %s %s\n", step.name.c_str(), px("large").c_str(),
                        px(smallSide.name).c_str(), step.bare ? px("bare").c_str() : "-", rows("large").c_str(),
                        rows(smallSide.name).c_str(), step.bare ? rows("bare").c_str() : "-");
        }
        auto peak = [&](const std::string& side) {
            const auto& v = rss[side];
            return v.empty() ? -1.0 : *std::max_element(v.begin(), v.end());
        };
        std::printf("gui_peak_rss_mb %.1f\n", peak("large"));
        for (const Side* s : ours)
            std::printf("gui_peak_rss_mb/%lld %.1f\n", s->size, peak(s->name));

        // How each step grows with the table: ours at every size but the
        // small one, medians from this run, and the largest against the
        // smallest of them.
        if (ours.size() > 2) {
            const std::vector<const Side*> grown(ours.rbegin() + 1, ours.rend()); // smallest first
            std::string head = "| step (ms) |", rule = "| --- |";
            for (const Side* s : grown) {
                head += " " + std::to_string(s->size) + " |";
                rule += " ---: |";
            }
            head += " " + L + " / " + std::to_string(grown.front()->size) + " |";
            rule += " ---: |";
            std::printf("growth:\n%s\n%s\n", head.c_str(), rule.c_str());
            auto row = [&](const std::string& what, const std::function<double(const Side&)>& value) {
                std::string line = "| " + what + " |";
                char cell[64];
                for (const Side* s : grown) {
                    std::snprintf(cell, sizeof cell, " %.1f |", value(*s));
                    line += cell;
                }
                const double first = value(*grown.front()), last = value(*grown.back());
                std::snprintf(cell, sizeof cell, " %.2f |", first > 0 ? last / first : -1.0);
                std::printf("%s%s\n", line.c_str(), cell);
            };
            row("startup", [&](const Side& s) { return median(startup[s.name]); });
            row("startup_painted", [&](const Side& s) { return median(startupPainted[s.name]); });
            for (const std::string& name : stepNames)
                row(name, [&](const Side& s) { return ms(s.name, name); });
            row("peak memory (MB)", [&](const Side& s) { return peak(s.name); });
        }
        for (const std::string& failure : failures)
            std::printf("failed %s\n", failure.c_str());
        if (!failures.empty())
            status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phonebook-bench-gui: %s\n", e.what());
        status = 1;
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return status;
}
