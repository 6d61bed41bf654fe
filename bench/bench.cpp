// phonebook-bench: the data layer measured against the bare SQLite C API on the
// same files, in one process, the two taking turns in blocks of a few
// milliseconds, the operations in random order, over several repetitions; then
// the data layer's peak memory. (Start-up and the windows are measured on an
// X server by phonebook-bench-gui.)
//
//   phonebook-bench --table=SIZE:DIR [--table=SIZE:DIR ...] [benchmark flags]
//
// Each DIR holds a bank.db of SIZE entries that the benchmarks may change (they
// append and delete). The output ends with one line per operation and size,
//
//   OP/SIZE ours_ms baseline_ms ratio
//
// the medians over the repetitions, ratio = ours / baseline; then
// "peak_rss_mb N" for the largest table, and "peak_rss_mb/SIZE N" for each.

#include "Baseline.h"
#include "Terms.h"

#include "data/PhoneBook.h"
#include "platform/db/CheckTurn.h"
#include "platform/db/Collation.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/FilterSql.h"
#include "platform/db/DataSource.h"
#include "platform/db/Table.h"
#include "platform/ui/DataSetModel.h"
#include "testkit/TableActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPageRows = 30;      // rows a grid shows at once
constexpr int kScrollOffsets = 100; // pages read by one scroll

std::string binDir;

// ---------------------------------------------------------------------------
// A table of one size, seen through the layer (ours) and through the bare C
// API (baseline), each with its own connection to the same file.

struct Dataset {
    std::int64_t size = 0;
    QString dir;
    std::string path;
    bench::Terms terms;
    std::vector<testing_support::Entry> entries; // what the saves write
    std::vector<bench::Row> rows;                 // the same, as the baseline binds them

    platform::db::Table table;
    // What a window attaches to the table: its grid's model, told of every
    // change of rows as a grid is (no view draws from it here).
    platform::db::DataSource source;
    platform::ui::DataSetModel model;
    std::unique_ptr<bench::Baseline> base;

    // A side that wrote to the file leaves the other's row list stale; the
    // other lists its rows again (untimed) before its next run.
    bool oursStale = false;
    bool baseStale = false;
    enum class Listing { All, Search } baseListing = Listing::All;
};

std::vector<std::unique_ptr<Dataset>> datasets;

std::vector<testing_support::Entry> makeEntries()
{
    const std::vector<testing_support::Entry> seeds = {
        {"09121234567", "علی", "رضایی", "تهران، خیابان ولیعصر، کوچه ۱۲، پلاک 7"},
        {"02188776655", "مریم", "حسینی‌نژاد", "تهران، خیابان شریعتی، پلاک 210، واحد 4"},
        {"00442071234567", "James", "O'Brien", "12 Baker Street, London"},
        {"09351112233", "فاطمه‌سادات", "میرکاظمی", "اصفهان، خیابان چهارباغ، پلاک 31"},
        {"0012125550199", "Anna", "Schmidt-Rossi", "300 Park Avenue, New York"},
        {"03132221100", "كامران", "كريمي", "شيراز، خيابان زند، پلاك 5"},
    };
    std::vector<testing_support::Entry> entries;
    for (int i = 0; i < 64; ++i) {
        testing_support::Entry e = seeds[std::size_t(i) % seeds.size()];
        e.num.back() = QChar(u'0' + i % 10);
        entries.push_back(e);
    }
    return entries;
}

bench::Row rowOf(const testing_support::Entry& e)
{
    return {e.num.toStdString(), e.name.toStdString(), e.family.toStdString(), e.add.toStdString()};
}

// --- the layer ---------------------------------------------------------------

void oursReady(Dataset& d)
{
    if (d.table.active() && !d.oursStale)
        return;
    d.table.close();
    d.table.open();
    d.oursStale = false;
}

void oursUnfiltered(Dataset& d)
{
    oursReady(d);
    if (d.table.filtered())
        d.table.setFiltered(false);
}

std::size_t oursReadRows(platform::db::Table& table, int first, int count)
{
    std::size_t chars = 0;
    const int end = std::min(first + count, table.recordCount());
    const int fields = int(table.fieldNames().size());
    for (int row = first; row < end; ++row)
        for (int field = 0; field < fields; ++field)
            chars += std::size_t(table.value(row, field).size()) + 1;
    return chars;
}

// A search as the search window makes it, up to the grid knowing its rows,
// in one turn of checks as the window makes it (CheckTurn.h).
// Reading the rows on screen is left out here: they may still be in the
// layer's record cache from the last round, which would flatter it; reading
// rows is what `scroll` measures.
void oursSearch(Dataset& d, const QString& text)
{
    const platform::db::CheckTurn turn;
    d.table.setFilter(phonebook::searchFilter(phonebook::kFamily, text));
    d.table.setFiltered(true);
    benchmark::DoNotOptimize(d.table.isEmpty());
    benchmark::DoNotOptimize(d.table.recordCount());
}

void oursSave(Dataset& d, const testing_support::Entry& e)
{
    testing_support::saveEntry(d.table, e); // opening first does nothing: the table is open
}

// --- the baseline ------------------------------------------------------------

void baseReady(Dataset& d)
{
    if (!d.base->active()) {
        d.base->open();
        d.baseStale = false;
        d.baseListing = Dataset::Listing::All;
    }
    if (d.baseStale) {
        d.base->relist();
        d.baseStale = false;
        d.baseListing = Dataset::Listing::All;
    }
}

void baseAll(Dataset& d)
{
    baseReady(d);
    if (d.baseListing != Dataset::Listing::All) {
        d.base->listAll();
        d.baseListing = Dataset::Listing::All;
    }
}

// The layer's own condition for a search by family, with its bound values.
platform::db::BoundCondition familyCondition(const QString& text)
{
    const auto condition = platform::db::parseFilterExpression(phonebook::searchFilter(phonebook::kFamily, text));
    return platform::db::conditionSql(condition, phonebook::kFamily);
}

void baseSearch(Dataset& d, const platform::db::BoundCondition& where)
{
    d.base->search(where.sql, where.params);
    d.baseListing = Dataset::Listing::Search;
    benchmark::DoNotOptimize(d.base->rowCount());
}

// --- pairs ------------------------------------------------------------------

using Step = std::function<void()>;

// One side of a comparison: `setUp` before each block of operations,
// `prepare` before each operation (neither timed), `run` the operation.
struct Side {
    Step setUp, prepare, run;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The two sides of one operation, measured turn about: blocks of a few
// milliseconds each, alternating, until each side has spent `round` seconds
// in `run`. Whatever else the machine does then falls on both alike. The
// mean time of each side's operation goes into the counters ours_ms and
// baseline_ms; the repetitions give their medians.
void compare(benchmark::State& state, Side& ours, Side& base, double round)
{
    constexpr double kBlock = 0.025;
    std::array<Side*, 2> sides{&ours, &base};
    std::array<double, 2> spent{};
    std::array<std::int64_t, 2> count{};
    static std::mt19937 coin(5);
    for (auto _ : state) {
        const auto started = Clock::now();
        int first = int(coin() & 1);
        try {
            while (spent[0] < round || spent[1] < round) {
                for (int k = 0; k < 2; ++k) {
                    const int s = first ^ k;
                    Side& side = *sides[std::size_t(s)];
                    if (side.setUp)
                        side.setUp();
                    const double blockStarted = spent[std::size_t(s)];
                    do {
                        if (side.prepare)
                            side.prepare();
                        const auto t0 = Clock::now();
                        side.run();
                        spent[std::size_t(s)] += seconds(Clock::now() - t0);
                        ++count[std::size_t(s)];
                    } while (spent[std::size_t(s)] - blockStarted < kBlock);
                }
                first ^= 1;
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - started));
    }
    if (count[0] && count[1]) {
        state.counters["ours_ms"] = spent[0] / double(count[0]) * 1e3;
        state.counters["baseline_ms"] = spent[1] / double(count[1]) * 1e3;
    }
}

// --- the operations -----------------------------------------------------------

struct Pair {
    Side ours, base;
    double round = 0.15;         // seconds each side spends per repetition
    Step after;                  // once the repetition is over
};

Pair openPair(Dataset& d)
{
    Pair p;
    p.ours.prepare = [&d] {
        d.table.close();
        d.table.setFiltered(false); // a closed table only stores the flag
    };
    p.ours.run = [&d] {
        d.table.open();
        benchmark::DoNotOptimize(oursReadRows(d.table, 0, kPageRows));
    };
    p.base.prepare = [&d] { d.base->close(); };
    p.base.run = [&d] {
        d.base->open();
        benchmark::DoNotOptimize(d.base->rowCount());
        benchmark::DoNotOptimize(d.base->readRows(0, kPageRows));
    };
    p.after = [&d] {
        d.oursStale = d.baseStale = false;
        d.baseListing = Dataset::Listing::All;
    };
    return p;
}

Pair searchPair(Dataset& d, const bench::Term& term)
{
    Pair p;
    p.ours.setUp = [&d] { oursReady(d); };
    // The same search made again finds the rows it listed (nobody wrote
    // since) and lists nothing: each one timed follows a search for a name
    // nobody has, as a user's next search follows another, so that it lists
    // its matches anew, every one of them by recordCount().
    p.ours.prepare = [&d] { oursSearch(d, d.terms.miss.text + QStringLiteral("x")); };
    p.ours.run = [&d, &term] { oursSearch(d, term.text); };
    auto where = std::make_shared<platform::db::BoundCondition>(familyCondition(term.text));
    p.base.setUp = [&d] { baseReady(d); };
    p.base.run = [&d, where] { baseSearch(d, *where); };
    return p;
}

// The list command after a search, the whole table having been shown before
// it: what a user does all day. (Had another program written to the file in
// between, this would list every row again, as `open` does.)
Pair filterOffPair(Dataset& d)
{
    Pair p;
    p.ours.setUp = [&d] {
        oursUnfiltered(d);
        benchmark::DoNotOptimize(d.table.recordCount());
    };
    p.ours.prepare = [&d] { oursSearch(d, d.terms.exact.text); };
    p.ours.run = [&d] {
        d.table.setFiltered(false);
        benchmark::DoNotOptimize(d.table.recordCount());
    };
    auto where = std::make_shared<platform::db::BoundCondition>(familyCondition(d.terms.exact.text));
    p.base.setUp = [&d] {
        baseAll(d);
        benchmark::DoNotOptimize(d.base->rowCount());
    };
    p.base.prepare = [&d, where] { baseSearch(d, *where); };
    p.base.run = [&d] {
        d.base->listAll();
        d.baseListing = Dataset::Listing::All;
        benchmark::DoNotOptimize(d.base->rowCount());
    };
    return p;
}

Pair appendPair(Dataset& d)
{
    Pair p;
    auto next = std::make_shared<std::size_t>(0);
    p.ours.setUp = [&d] {
        oursUnfiltered(d);
        benchmark::DoNotOptimize(d.table.recordCount()); // every row listed, as after a grid showed them
    };
    p.ours.run = [&d, next] { oursSave(d, d.entries[(*next)++ % d.entries.size()]); };
    p.base.setUp = [&d] {
        baseAll(d);
        benchmark::DoNotOptimize(d.base->rowCount());
    };
    p.base.run = [&d, next] { benchmark::DoNotOptimize(d.base->insert(d.rows[(*next)++ % d.rows.size()])); };
    // Each side saved rows the other has not listed.
    p.after = [&d] { d.oursStale = d.baseStale = true; };
    return p;
}

bool lastDigitIs(const std::string& num, int parity)
{
    return !num.empty() && num.back() >= '0' && num.back() <= '9' && (num.back() - '0') % 2 == parity;
}

// A random row deleted, as the user marks one in the grid. Before each delete
// (untimed) a new entry is saved, so that the table keeps its size, and the
// row is read, as the grid shows it. The two sides never pick the same entry
// (ours takes even numbers, the baseline odd), so each finds its entry in
// the file although the other deletes meanwhile.
Pair deletePair(Dataset& d)
{
    Pair p;
    auto next = std::make_shared<std::size_t>(0);
    auto rng = std::make_shared<std::mt19937_64>(7);
    p.ours.setUp = [&d] {
        oursUnfiltered(d);
        benchmark::DoNotOptimize(d.table.recordCount());
    };
    p.ours.prepare = [&d, next, rng] {
        oursSave(d, d.entries[(*next)++ % d.entries.size()]);
        for (;;) {
            const int row = std::uniform_int_distribution<int>(0, d.table.recordCount() - 1)(*rng);
            d.table.moveTo(row);
            if (lastDigitIs(d.table.fieldValue(phonebook::kNum).toStdString(), 0))
                break;
        }
    };
    p.ours.run = [&d] { d.table.remove(); };
    auto row = std::make_shared<std::int64_t>(0);
    auto shown = std::make_shared<bench::Row>();
    p.base.setUp = [&d] {
        baseAll(d);
        benchmark::DoNotOptimize(d.base->rowCount());
    };
    p.base.prepare = [&d, next, rng, row, shown] {
        d.base->insert(d.rows[(*next)++ % d.rows.size()]);
        do {
            *row = std::uniform_int_distribution<std::int64_t>(0, d.base->rowCount() - 1)(*rng);
            *shown = d.base->rowAt(*row);
        } while (!lastDigitIs((*shown)[0], 1));
    };
    p.base.run = [&d, row, shown] { d.base->remove(*row, *shown); };
    p.after = [&d] { d.oursStale = d.baseStale = true; };
    return p;
}

// 100 pages of 30 rows at random offsets, every cell read, as a grid paints.
Pair scrollPair(Dataset& d)
{
    Pair p;
    auto oursRng = std::make_shared<std::mt19937_64>(11);
    auto baseRng = std::make_shared<std::mt19937_64>(11);
    p.ours.setUp = [&d] {
        oursUnfiltered(d);
        benchmark::DoNotOptimize(d.table.recordCount());
    };
    p.ours.run = [&d, oursRng] {
        std::uniform_int_distribution<int> offset(0, std::max(0, d.table.recordCount() - kPageRows));
        for (int page = 0; page < kScrollOffsets; ++page)
            benchmark::DoNotOptimize(oursReadRows(d.table, offset(*oursRng), kPageRows));
    };
    p.base.setUp = [&d] {
        baseAll(d);
        benchmark::DoNotOptimize(d.base->rowCount());
    };
    p.base.run = [&d, baseRng] {
        std::uniform_int_distribution<std::int64_t> offset(0, std::max<std::int64_t>(0, d.base->rowCount() - kPageRows));
        for (int page = 0; page < kScrollOffsets; ++page)
            benchmark::DoNotOptimize(d.base->readRows(offset(*baseRng), kPageRows));
    };
    return p;
}

// --- the report -----------------------------------------------------------------

// Keeps the median of every benchmark; prints the table at the end.
class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "phonebook-bench: %s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                errors_ = true;
                continue;
            }
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            for (const char* side : {"ours_ms", "baseline_ms"})
                if (const auto it = run.counters.find(side); it != run.counters.end())
                    medians_[run.run_name.function_name + "/" + side] = it->second.value;
        }
    }

    bool errors() const { return errors_; }

    // Median milliseconds of one side of a benchmark ("op/size/ours_ms");
    // negative when it did not run.
    double ms(const std::string& name) const
    {
        const auto it = medians_.find(name);
        return it == medians_.end() ? -1 : it->second;
    }

private:
    std::map<std::string, double> medians_;
    bool errors_ = false;
};

void printLine(const std::string& op, double ours, double baseline)
{
    if (ours < 0 || baseline <= 0) {
        std::printf("%s - - -\n", op.c_str());
        return;
    }
    // Enough digits for operations of microseconds.
    const char* format = baseline < 0.1 ? "%s %.4f %.4f %.2f\n" : "%s %.3f %.3f %.2f\n";
    std::printf(format, op.c_str(), ours, baseline, ours / baseline);
}

// Runs phonebook-bench-rss on the table of `d` and returns its line.
std::string peakRss(const Dataset& d)
{
    std::string command = "'" + binDir + "/phonebook-bench-rss' '" + d.path + "'";
    for (const bench::Term* term : {&d.terms.exact, &d.terms.prefixCommon, &d.terms.prefixRare, &d.terms.miss}) {
        QString quoted = term->text;
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        command += " '" + quoted.toStdString() + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "peak_rss_mb -";
    char line[256] = {};
    std::string result = "peak_rss_mb -";
    while (std::fgets(line, sizeof line, pipe))
        if (std::strncmp(line, "peak_rss_mb ", 12) == 0)
            result = std::string(line, std::strcspn(line, "\n"));
    pclose(pipe);
    return result;
}

const std::vector<std::string> kOps = {"open",     "search_exact", "search_prefix_common", "search_prefix_rare",
                                       "search_miss", "filter_off", "append_post", "delete", "scroll"};

std::vector<std::unique_ptr<Pair>> pairs;

void registerPair(const std::string& name, Pair pair)
{
    pairs.push_back(std::make_unique<Pair>(std::move(pair)));
    Pair* p = pairs.back().get();
    benchmark::RegisterBenchmark(name.c_str(),
                                 [p](benchmark::State& state) {
                                     compare(state, p->ours, p->base, p->round);
                                     if (p->after)
                                         p->after();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

void registerAll()
{
    for (const auto& owned : datasets) {
        Dataset& d = *owned;
        const std::string size = "/" + std::to_string(d.size);
        registerPair("open" + size, openPair(d));
        registerPair("search_exact" + size, searchPair(d, d.terms.exact));
        registerPair("search_prefix_common" + size, searchPair(d, d.terms.prefixCommon));
        registerPair("search_prefix_rare" + size, searchPair(d, d.terms.prefixRare));
        registerPair("search_miss" + size, searchPair(d, d.terms.miss));
        registerPair("filter_off" + size, filterOffPair(d));
        registerPair("append_post" + size, appendPair(d));
        registerPair("delete" + size, deletePair(d));
        registerPair("scroll" + size, scrollPair(d));
    }
}

int usage()
{
    std::fprintf(stderr, "usage: phonebook-bench --table=SIZE:DIR [--table=SIZE:DIR ...] [--benchmark_...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults first, so that flags given on the command line win.
    std::vector<char*> args{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (auto& flag : defaults)
        args.push_back(flag.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    binDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2).toStdString();

    for (int i = 1; i < count; ++i) {
        const std::string arg = args[std::size_t(i)];
        if (arg.rfind("--table=", 0) != 0)
            return usage();
        const std::string table = arg.substr(8);
        const auto colon = table.find(':');
        if (colon == std::string::npos)
            return usage();
        auto d = std::make_unique<Dataset>();
        d->size = std::stoll(table.substr(0, colon));
        d->dir = QDir(QString::fromStdString(table.substr(colon + 1))).absolutePath();
        d->path = QDir(d->dir).absoluteFilePath(QStringLiteral("bank.db")).toStdString();
        d->entries = makeEntries();
        for (const testing_support::Entry& e : d->entries)
            d->rows.push_back(rowOf(e));
        try {
            d->terms = bench::chooseTerms(d->path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "phonebook-bench: %s\n", e.what());
            return 1;
        }
        std::fprintf(stderr, "phonebook-bench: %s, %lld entries, searching family names for\n%s", d->path.c_str(),
                     static_cast<long long>(d->terms.entries), bench::describe(d->terms).c_str());
        phonebook::configureTable(d->table);
        d->table.setTableName(QString::fromStdString(d->path));
        d->source.setDataSet(&d->table);
        d->model.setDataSource(&d->source);
        d->base = std::make_unique<bench::Baseline>(d->path);
        datasets.push_back(std::move(d));
    }
    if (datasets.empty())
        return usage();
    std::sort(datasets.begin(), datasets.end(), [](const auto& a, const auto& b) { return a->size < b->size; });

    registerAll();
    MedianReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phonebook-bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();

    auto line = [&](const std::string& name) {
        printLine(name, reporter.ms(name + "/ours_ms"), reporter.ms(name + "/baseline_ms"));
    };
    for (const auto& d : datasets)
        for (const std::string& op : kOps)
            line(op + "/" + std::to_string(d->size));
    // The data layer alone holds the largest table open in a process of its own.
    for (auto& d : datasets) {
        d->table.close();
        d->base->close();
    }
    // And over each table, for the growth with the table's size.
    std::vector<std::string> peaks;
    for (const auto& d : datasets)
        peaks.push_back(peakRss(*d));
    std::printf("%s\n", peaks.back().c_str());
    for (std::size_t i = 0; i < datasets.size(); ++i)
        std::printf("peak_rss_mb/%lld%s\n", static_cast<long long>(datasets[i]->size),
                    peaks[i].substr(peaks[i].find(' ')).c_str());
    return reporter.errors() ? 1 : 0;
}
