// phonebook-bench-first-rows: start to data visible, the phone book against
// Debian's sqlitebrowser (DB Browser for SQLite) on the same table file, as a
// new user meets each: started afresh on a real X server (an Xvfb this
// starts), to the first rows of the table painted.
//
//   phonebook-bench-first-rows --table=SIZE:DIR [--table=SIZE:DIR ...]
//                              [--repetitions=N] [--browser=PATH]
//
// Each DIR holds a bank.db of SIZE entries; neither program changes it here.
// Each repetition starts both programs over every table, one after another in
// random order, and prints the medians, one line per size,
//
//   first_rows/SIZE:sqlitebrowser ours_ms sqlitebrowser_ms ratio
//
// then "first_rows_peak_rss_mb/SIZE ours_mb sqlitebrowser_mb" (each
// program's largest peak over the run).
//
// What is timed, from just before the process is started:
//
// - The phone book (gui/ours.cpp, started as main() starts it) opens on its
//   main window, whose menu holds the list command. Its time is the start to
//   that window painted and idle (the agent's last idle moment before it
//   settled, as the start-up benchmark takes it), plus the list command's
//   click (XTEST) to the first frame holding rows in the list window's grid
//   on the X server (Settle::firstRowsPainted). The spell of quiet between the
//   two, which stands for the user finding the menu item, is left out.
// - sqlitebrowser is started as `sqlitebrowser -t bank FILE` (open the file,
//   on the Browse Data tab with that table), with a configuration folder of
//   its own, empty, as a new user's. It is watched from outside through the X
//   server's DAMAGE extension: after each batch of damage this grabs the
//   screen where its grid's first three rows are (a fixed place: the server
//   has no window manager and the window opens at its default place and
//   size), and once nothing was damaged for two seconds, its time is that of
//   the first batch whose grab already showed those rows as they ended. Its
//   statistics and the dialogs it raises while it counts rows are
//   elsewhere on the screen and not waited for.

#include "PeakRss.h"
#include "gui/Child.h"
#include "testkit/Xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string binDir, display, logPath;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
    double ms = -1;
    double rssMb = -1;
};

// --- the phone book ------------------------------------------------------------

Run ours(const std::string& dir)
{
    bench::Child child({binDir + "/phonebook-bench-gui-ours"}, dir, logPath, display);
    if (const std::string line = child.readLine(); line != "ready")
        throw std::runtime_error("ours: " + line);
    const std::string ready = child.ask("readyat");
    const Clock::time_point idle{std::chrono::nanoseconds(std::stoll(ready.substr(8)))};
    const std::string reply = child.ask("time click menu:N3");
    double settledMs = -1, rowsMs = -1;
    long long pixels = 0, rows = 0;
    if (std::sscanf(reply.c_str(), "%lf %lld %lld %lf", &settledMs, &pixels, &rows, &rowsMs) != 4 || rowsMs < 0)
        throw std::runtime_error("ours: no rows painted after the list command (" + reply + ")");
    Run run;
    run.ms = ms(idle - child.started()) + rowsMs;
    run.rssMb = std::stod(child.ask("rss").substr(4)) / 1024.0;
    child.send("quit");
    return run;
}

// --- sqlitebrowser, watched through DAMAGE --------------------------------------

// Where its grid's first three rows are on a 1280x1024 screen: the number,
// first name and family columns of rows 1 to 3.
constexpr int kRowsX = 84, kRowsY = 190, kRowsWidth = 370, kRowsHeight = 80;

class DamageWatch {
public:
    DamageWatch()
    {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_))
            throw std::runtime_error("cannot connect to " + display);
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present)
            throw std::runtime_error("the X server has no DAMAGE");
        damageEvent_ = ext->first_event;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~DamageWatch() { xcb_disconnect(c_); }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Starts watching the whole screen (drawing into any window is damage
    // to the root, there being no compositor).
    void begin()
    {
        damage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(c_);
        grabs_.clear();
    }

    // Waits until nothing was damaged for `quiet` (or `limit` passed), grabbing
    // the rows' place after each batch of damage.
    void watch(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
    {
        const auto begun = Clock::now();
        auto last = begun;
        while (Clock::now() - last < quiet && Clock::now() - begun < limit) {
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            const auto left = quiet - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
            if (poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0)
                continue;
            bool damaged = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7f) == damageEvent_ + XCB_DAMAGE_NOTIFY)
                    damaged = true;
                free(e);
            }
            if (xcb_connection_has_error(c_))
                throw std::runtime_error("lost the X server");
            if (!damaged)
                continue;
            last = Clock::now();
            // Report the next damage too (NonEmpty reports once until the
            // damage is taken away).
            xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE);
            grabs_.push_back({last, grab()});
        }
        xcb_damage_destroy(c_, damage_);
        xcb_flush(c_);
    }

    // The first moment the rows' place showed what it shows at the end, when
    // that is not a blank; the epoch otherwise.
    Clock::time_point settledRows(Clock::time_point started) const
    {
        const std::string end = grab();
        if (std::getenv("PHONEBOOK_BENCH_TRACE"))
            for (const auto& [at, image] : grabs_)
                std::fprintf(stderr, "  damage at %.1f ms: the rows' place %s\n", ms(at - started),
                             image == end ? "as at the end" : "not yet");
        if (std::all_of(end.begin(), end.end(), [&](char b) { return b == end.front(); }))
            return {};
        for (const auto& [at, image] : grabs_)
            if (image == end)
                return at;
        return {};
    }

private:
    std::string grab() const
    {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, kRowsX, kRowsY, kRowsWidth, kRowsHeight, ~0u),
            nullptr);
        if (!r)
            return {};
        std::string bytes(reinterpret_cast<const char*>(xcb_get_image_data(r)), std::size_t(xcb_get_image_data_length(r)));
        free(r);
        return bytes;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::vector<std::pair<Clock::time_point, std::string>> grabs_;
};

Run browser(DamageWatch& watch, const std::string& program, const std::string& dir)
{
    QTemporaryDir config; // a new user's settings: none
    watch.begin();
    bench::Child child({program, "-t", "bank", dir + "/bank.db"}, dir, logPath, display,
                       {{"XDG_CONFIG_HOME", config.path().toStdString()}});
    watch.watch(std::chrono::milliseconds(2000), std::chrono::milliseconds(30000));
    Run run;
    const Clock::time_point rows = watch.settledRows(child.started());
    if (rows == Clock::time_point{})
        throw std::runtime_error("sqlitebrowser: no rows seen in its grid");
    run.ms = ms(rows - child.started());
    if (const long kb = bench::peakRssKb(child.pid()); kb >= 0)
        run.rssMb = kb / 1024.0;
    kill(child.pid(), SIGKILL);
    return run;
}

int usage()
{
    std::fprintf(stderr, "usage: phonebook-bench-first-rows --table=SIZE:DIR [--table=SIZE:DIR ...] "
                         "[--repetitions=N] [--browser=PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    binDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2).toStdString();
    std::vector<std::pair<long long, std::string>> tables;
    int repetitions = 5;
    std::string program = "/usr/bin/sqlitebrowser";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
            return usage();
        const std::string key = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
        if (key == "repetitions") {
            repetitions = std::max(1, std::atoi(value.c_str()));
        } else if (key == "browser") {
            program = value;
        } else if (key == "table") {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                return usage();
            tables.emplace_back(std::stoll(value.substr(0, colon)),
                                QDir(QString::fromStdString(value.substr(colon + 1))).absolutePath().toStdString());
        } else {
            return usage();
        }
    }
    if (tables.empty())
        return usage();
    std::sort(tables.begin(), tables.end());
    logPath = QDir(QString::fromStdString(tables.front().second)).absoluteFilePath(QStringLiteral("../first-rows.log")).toStdString();

    pid_t xvfb = -1;
    int status = 0;
    try {
        display = testing_support::startXvfb(&xvfb);
        if (display.empty())
            throw std::runtime_error("Xvfb did not start");
        DamageWatch watch;
        std::map<long long, std::map<std::string, std::vector<Run>>> runs; // size -> side -> runs
        std::mt19937 rng(29);
        for (int rep = 0; rep < repetitions; ++rep) {
            std::fprintf(stderr, "phonebook-bench-first-rows: repetition %d of %d\n", rep + 1, repetitions);
            std::vector<std::pair<std::size_t, bool>> order; // table, sqlitebrowser
            for (std::size_t t = 0; t < tables.size(); ++t)
                for (bool b : {false, true})
                    order.emplace_back(t, b);
            std::shuffle(order.begin(), order.end(), rng);
            for (const auto& [t, isBrowser] : order) {
                const auto& [size, dir] = tables[t];
                const Run run = isBrowser ? browser(watch, program, dir) : ours(dir);
                runs[size][isBrowser ? "sqlitebrowser" : "ours"].push_back(run);
                std::fprintf(stderr, "phonebook-bench-first-rows: %lld %s %.1f ms\n", size,
                             isBrowser ? "sqlitebrowser" : "ours", run.ms);
            }
        }
        for (auto& [size, sides] : runs) {
            auto times = [&](const std::string& side) {
                std::vector<double> v;
                for (const Run& r : sides[side])
                    v.push_back(r.ms);
                return median(v);
            };
            auto peak = [&](const std::string& side) {
                double m = -1;
                for (const Run& r : sides[side])
                    m = std::max(m, r.rssMb);
                return m;
            };
            const double o = times("ours"), b = times("sqlitebrowser");
            std::printf("first_rows/%lld:sqlitebrowser %.2f %.2f %.2f\n", size, o, b, o / b);
            std::printf("first_rows_peak_rss_mb/%lld %.1f %.1f\n", size, peak("ours"), peak("sqlitebrowser"));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phonebook-bench-first-rows: %s\n", e.what());
        status = 1;
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return status;
}
