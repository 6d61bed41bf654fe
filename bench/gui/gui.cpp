// phonebook-bench-gui: the phone book's windows as a person waits for them, on
// a real X server (an Xvfb this starts), against two baselines in the same
// run: the same steps over a table of a few entries, and a bare QTableView
// over a minimal model answering from the same statements (the toolkit's
// floor); start-up against a bare QWidget.
//
//   phonebook-bench-gui --large=SIZE:DIR --small=SIZE:DIR [--repetitions=N]
//
// Each DIR holds a bank.db of SIZE entries that the benchmark changes (a cell
// is edited, another process appends, deletes and edits entries). Every repetition starts the three
// programs afresh (gui/ours.cpp over each table, gui/bare.cpp over the large
// one) and takes them through the steps below turn about, in random order
// within each step; each program times its own steps (gui/Agent.h). Prints
// the medians, one line per step and baseline,
//
//   STEP/SIZE:BASELINE ours_ms baseline_ms ratio
//
// BASELINE being the small table's size, "bare", or "raw" (for the steps
// after another program deleted or edited an entry: one listing of every row
// id with the SQLite C API on a connection of its own, in a turn of its own);
// then the start-up lines against the bare QWidget; then, per step at both sizes, the grid pixels
// painted and the rows announced to the grids; then "gui_peak_rss_mb N", the
// largest peak of the whole program over the large table. A step that finds
// a message box open before its input, or leaves one open after it (a search
// that found nothing, outside the step that means to find nothing), or that
// the program does not answer, is not counted: the box is closed, the other
// steps go on, and after the figures one line says what failed, "failed
// STEP/SIZE (repetition N): WHAT"; the exit status is then 1. (A step with
// no sample left shows "- - -".)

#include "Terms.h"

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

// --- child processes -------------------------------------------------------------

// A program started in `dir` on the X server, its standard input and output
// piped to this one, its standard error into `log`.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& log)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(err, STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err})
                close(fd);
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        name_ = argv[0].substr(argv[0].rfind('/') + 1) + "@" + dir.substr(dir.rfind('/') + 1);
    }
    ~Child()
    {
        close(in_);
        close(out_);
        if (pid_ > 0) {
            // Given a moment to leave by itself (its input closed), then stopped.
            for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    Clock::time_point started() const { return started_; }

    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(in_, text.data(), text.size()) != ssize_t(text.size()))
            throw std::runtime_error(name_ + ": cannot write to it");
    }

    // The next line it writes; throws when none comes within 30 seconds.
    std::string readLine()
    {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0)
                throw std::runtime_error(name_ + ": no answer");
            char chunk[512];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error(name_ + ": ended");
            buffer_.append(chunk, std::size_t(n));
        }
    }

    std::string ask(const std::string& line)
    {
        send(line);
        std::string reply = readLine();
        if (std::getenv("PHONEBOOK_BENCH_TRACE"))
            std::fprintf(stderr, "%s: %s -> %s\n", name_.c_str(), line.c_str(), reply.c_str());
        if (reply.rfind("error", 0) == 0)
            throw std::runtime_error(name_ + ": " + line + ": " + reply);
        return reply;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    std::string name_;
    Clock::time_point started_;
};

// --- the sides ---------------------------------------------------------------------

struct Side {
    std::string name; // "large", "small", "bare"
    std::string dir, path;
    bench::Terms terms;
    bench::Term half; // the first letter most family names share
    std::unique_ptr<Child> child;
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
};

// The texts of the modal box open in a program, "" when none is.
std::string openBox(Child& child)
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

// Seconds from before the probe started to its last idle moment.
double timeStartup(const std::string& program, const std::string& dir, const std::string& log)
{
    Child child({program}, dir, log);
    const std::string line = child.readLine();
    if (line.rfind("idle ", 0) != 0)
        throw std::runtime_error(program + ": " + line);
    const Clock::time_point idle{std::chrono::nanoseconds(std::stoll(line.substr(5)))};
    return std::chrono::duration<double, std::milli>(idle - child.started()).count();
}

int usage()
{
    std::fprintf(stderr, "usage: phonebook-bench-gui --large=SIZE:DIR --small=SIZE:DIR [--repetitions=N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    binDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2).toStdString();
    std::map<std::string, std::pair<long long, std::string>> tables;
    int repetitions = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
            return usage();
        const std::string key = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
        if (key == "repetitions") {
            repetitions = std::max(1, std::atoi(value.c_str()));
        } else if (key == "large" || key == "small") {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                return usage();
            tables[key] = {std::stoll(value.substr(0, colon)),
                           QDir(QString::fromStdString(value.substr(colon + 1))).absolutePath().toStdString()};
        } else {
            return usage();
        }
    }
    if (tables.size() != 2)
        return usage();
    const long long large = tables["large"].first, small = tables["small"].first;

    pid_t xvfb = -1;
    int status = 0;
    try {
        display = testing_support::startXvfb(&xvfb);
        if (display.empty())
            throw std::runtime_error("Xvfb did not start");
        std::fprintf(stderr, "phonebook-bench-gui: Xvfb on %s\n", display.c_str());

        std::vector<Side> sides(3);
        sides[0].name = "large";
        sides[1].name = "small";
        sides[2].name = "bare";
        for (Side& s : sides) {
            const auto& table = tables[s.name == "small" ? "small" : "large"];
            s.dir = table.second;
            s.path = s.dir + "/bank.db";
            s.terms = bench::chooseTerms(s.path);
            s.half = halfPrefix(s.path);
        }
        std::fprintf(stderr, "phonebook-bench-gui: %lld entries, searching family names for\n%s  half           '%s' %lld matches\n",
                     large, bench::describe(sides[0].terms).c_str(), sides[0].half.text.toStdString().c_str(),
                     static_cast<long long>(sides[0].half.matches));
        const std::string log = QDir(QString::fromStdString(sides[0].dir)).absoluteFilePath(QStringLiteral("../gui.log")).toStdString();

        std::map<std::string, std::vector<double>> startup;         // "large", "small", "qwidget"
        std::map<std::string, std::map<std::string, std::vector<Sample>>> steps; // side -> step -> samples
        std::vector<double> rss;
        std::vector<std::string> failures;
        const std::string L = std::to_string(large), S = std::to_string(small);
        std::mt19937 rng(17);

        for (int rep = 0; rep < repetitions; ++rep) {
            std::fprintf(stderr, "phonebook-bench-gui: repetition %d of %d\n", rep + 1, repetitions);
            // Start-up, three of each, in random order.
            std::vector<std::string> order;
            for (int k = 0; k < 3; ++k)
                for (const char* s : {"large", "small", "qwidget"})
                    order.push_back(s);
            std::shuffle(order.begin(), order.end(), rng);
            for (const std::string& s : order) {
                if (s == "qwidget")
                    startup[s].push_back(timeStartup(binDir + "/phonebook-bench-bare", QDir::tempPath().toStdString(), log));
                else
                    startup[s].push_back(timeStartup(binDir + "/phonebook-bench-startup", tables[s].second, log));
            }

            for (Side& s : sides) {
                if (s.name == "bare")
                    s.child = std::make_unique<Child>(
                        std::vector<std::string>{binDir + "/phonebook-bench-gui-bare", s.path}, s.dir, log);
                else
                    s.child = std::make_unique<Child>(std::vector<std::string>{binDir + "/phonebook-bench-gui-ours"},
                                                      s.dir, log);
            }
            for (Side& s : sides)
                if (const std::string line = s.child->readLine(); line != "ready")
                    throw std::runtime_error(s.name + ": " + line);

            for (const Step& step : kSteps) {
                std::vector<Side*> turn;
                for (Side& s : sides)
                    if (s.name != "bare" || step.bare)
                        turn.push_back(&s);
                Side rawTurn{"raw", sides[0].dir, sides[0].path, sides[0].terms, sides[0].half, nullptr};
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
                            if (std::sscanf(reply.c_str(), "%lf %lld %lld", &one.ms, &one.pixels, &one.rows) != 3 ||
                                one.ms < 0) {
                                fault = "no response to \"" + c + "\"";
                                break;
                            }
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
                        const std::string size = s->name == "large" ? L : s->name == "small" ? S : s->name;
                        failures.push_back(step.name + "/" + size + " (repetition " + std::to_string(rep + 1) +
                                           "): " + fault);
                        std::fprintf(stderr, "phonebook-bench-gui: step failed: %s\n", failures.back().c_str());
                        continue;
                    }
                    steps[s->name][step.name].push_back(sum);
                }
            }
            const std::string r = sides[0].child->ask("rss");
            rss.push_back(std::stod(r.substr(4)) / 1024.0);
            for (Side& s : sides) {
                s.child->send("quit");
                s.child.reset();
            }
        }

        auto ms = [&](const std::string& side, const std::string& step) {
            std::vector<double> v;
            for (const Sample& x : steps[side][step])
                v.push_back(x.ms);
            return median(v);
        };
        for (const Step& step : kSteps)
            printLine(step.name + "/" + L + ":" + S, ms("large", step.name), ms("small", step.name));
        for (const Step& step : kSteps)
            if (step.bare)
                printLine(step.name + "/" + L + ":bare", ms("large", step.name), ms("bare", step.name));
        for (const Step& step : kSteps)
            if (step.raw)
                printLine(step.name + "/" + L + ":raw", ms("large", step.name), ms("raw", step.name));
        printLine("startup/" + L + ":qwidget", median(startup["large"]), median(startup["qwidget"]));
        printLine("startup/" + std::to_string(small) + ":qwidget", median(startup["small"]), median(startup["qwidget"]));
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
                        px("small").c_str(), step.bare ? px("bare").c_str() : "-", rows("large").c_str(),
                        rows("small").c_str(), step.bare ? rows("bare").c_str() : "-");
        }
        std::printf("gui_peak_rss_mb %.1f\n", *std::max_element(rss.begin(), rss.end()));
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
