// phonebook-bench-contacts --tool=PATH --large=SIZE:DIR --work=DIR [--repetitions=N]
//
// The table tool's import and export against the sqlite3 command-line tool
// doing the same with the same rows, each a process of its own, started the
// same way, timed from start to exit:
//
//   import_csv/100000    phonebook-db import in.csv    | sqlite3 .import --csv of the same rows
//   import_vcard/100000  phonebook-db import in.vcf    | the same sqlite3 .import (vCard has no sqlite3 reader)
//   import_csv_into/1000000  in.csv into a copy of the large table | sqlite3 .import into another copy
//   export_csv/1000000   phonebook-db export out.csv   | sqlite3 -csv -header SELECT ... > out.csv
//   export_xlsx/1000000  phonebook-db export out.xlsx  | phonebook-db export out.csv (the step above, same runs)
//   import_vcard_detect_utf8/100000    100,000 cards of one entry each, UTF-8,
//                        the encoding told from the bytes | the same with --encoding UTF-8
//   import_vcard_detect_1256/100000    the same cards in Windows-1256, no CHARSET,
//                        the code page told from the bytes | the UTF-8 cards with --encoding UTF-8
//
// Imports go into a fresh phone book made by "phonebook-db create" (search
// indexes and all), the same for both sides, or into a copy of the large
// table. The inputs are the first 100,000 entries of the large table, each
// number with a digit more so that none is in it already, written once by the
// tool's own export (CSV, and vCard 4.0); sqlite3 reads the same CSV without
// its byte-order mark. Within
// a repetition the steps run in a random order. Prints medians, one line per
// step, "OP/SIZE ours_ms baseline_ms ratio", then the tool's peak resident
// memory over every run of each step, "contacts_peak_rss_mb OP N".

#include "PeakRss.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kImported = 100000;

struct Outcome {
    double ms = 0;
    double peakMb = 0;
};

// Runs a program to its end, standard output to `outputFile` (or /dev/null);
// the wall time and the child's peak resident memory.
Outcome run(const QStringList& args, const QString& outputFile = QStringLiteral("/dev/null"))
{
    std::vector<std::string> strings;
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, QFile::encodeName(outputFile).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "phonebook-bench-contacts: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    const bench::EndedChild ended = bench::reapChild(pid, true).value_or(bench::EndedChild{0, 0});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
        std::fprintf(stderr, "phonebook-bench-contacts: %s failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    return {ms, double(ended.peakKb) / 1024.0};
}

void copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        std::fprintf(stderr, "phonebook-bench-contacts: cannot copy %s\n", qPrintable(from));
        std::exit(1);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QString tool, large, work;
    int largeSize = 0;
    int repetitions = 5;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString value = a.section(u'=', 1);
        if (a.startsWith(u"--tool="))
            tool = value;
        else if (a.startsWith(u"--large=")) {
            largeSize = value.section(u':', 0, 0).toInt();
            large = value.section(u':', 1);
        } else if (a.startsWith(u"--work="))
            work = value;
        else if (a.startsWith(u"--repetitions="))
            repetitions = std::max(1, value.toInt());
    }
    if (tool.isEmpty() || large.isEmpty() || work.isEmpty() || largeSize <= 0) {
        std::fprintf(stderr, "usage: phonebook-bench-contacts --tool=PATH --large=SIZE:DIR --work=DIR [--repetitions=N]\n");
        return 2;
    }
    const QDir dir(work);
    QDir().mkpath(work);
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const QString largeTable = QDir(large).filePath(QStringLiteral("bank.db"));

    // The inputs, once: the first 100,000 entries, exported by the tool.
    QDir(path("empty")).removeRecursively();
    QDir(path("rows")).removeRecursively();
    QDir().mkpath(path("empty"));
    QDir().mkpath(path("rows"));
    run({tool, "create", path("empty")});
    run({tool, "create", path("rows")});
    run({"sqlite3", path("rows") + "/bank.db",
         QStringLiteral("ATTACH '%1' AS big; INSERT INTO bank(num, name, family, \"add\") "
                        "SELECT num || '7', name, family, \"add\" FROM big.bank ORDER BY rowid LIMIT %2;")
             .arg(QString(largeTable).replace(u'\'', QStringLiteral("''")))
             .arg(kImported)});
    run({tool, "export", "--force", path("in.csv"), path("rows")});
    run({tool, "export", "--force", path("in.vcf"), path("rows")});
    {
        QFile csv(path("in.csv")), plain(path("in-plain.csv"));
        if (!csv.open(QIODevice::ReadOnly) || !plain.open(QIODevice::WriteOnly))
            return 1;
        csv.read(3); // the byte-order mark
        while (!csv.atEnd())
            plain.write(csv.read(1 << 20));
    }
    // 100,000 cards of one entry each, written by sqlite3 from the same rows
    // (the tool's export makes one card of a person's entries), and the same
    // cards in Windows-1256: the file a Persian desktop program writes.
    {
        const auto escaped = [](const char* field) {
            return QStringLiteral("replace(replace(replace(replace(ifnull(%1, ''), '\\', '\\\\'), ';', '\\;'), "
                                  "',', '\\,'), char(10), '\\n')")
                .arg(QLatin1String(field));
        };
        run({"sqlite3", "-noheader", "-list", path("rows") + "/bank.db",
             QStringLiteral("SELECT 'BEGIN:VCARD' || char(13, 10) || 'VERSION:3.0' || char(13, 10) || 'N:' || %1 || ';' "
                            "|| %2 || ';;;' || char(13, 10) || 'TEL:' || num || char(13, 10) || 'ADR:;;' || %3 || "
                            "';;;;' || char(13, 10) || 'END:VCARD' || char(13) FROM bank ORDER BY rowid")
                 .arg(escaped("family"), escaped("name"), escaped("\"add\""))},
            path("cards.vcf"));
        QFile utf8(path("cards.vcf")), legacy(path("cards-1256.vcf"));
        if (!utf8.open(QIODevice::ReadOnly) || !legacy.open(QIODevice::WriteOnly))
            return 1;
        // Windows-1256 has Arabic yeh and kaf only; the few letters it lacks
        // become '?'. A line at a time: this process's peak memory is what
        // the children's is measured against (posix_spawn shares it at first).
        QStringEncoder encoder("windows-1256");
        while (!utf8.atEnd()) {
            QString line = QString::fromUtf8(utf8.readLine());
            line.replace(QChar(0x06CC), QChar(0x064A)).replace(QChar(0x06A9), QChar(0x0643));
            legacy.write(encoder.encode(line));
        }
    }
    const QString emptyTable = path("empty") + "/bank.db";
    QDir().mkpath(path("ours"));
    QDir().mkpath(path("theirs"));
    const QString ours = path("ours") + "/bank.db", theirs = path("theirs") + "/bank.db";

    struct Step {
        std::string name;
        std::vector<double> ours, baseline;
        double peakMb = 0;
    };
    std::map<std::string, Step> steps;
    const std::string importCsv = "import_csv/" + std::to_string(kImported);
    const std::string importVcard = "import_vcard/" + std::to_string(kImported);
    const std::string importInto = "import_csv_into/" + std::to_string(largeSize);
    const std::string exportCsv = "export_csv/" + std::to_string(largeSize);
    const std::string exportXlsx = "export_xlsx/" + std::to_string(largeSize);
    const std::string detectUtf8 = "import_vcard_detect_utf8/" + std::to_string(kImported);
    const std::string detect1256 = "import_vcard_detect_1256/" + std::to_string(kImported);

    // Each task runs one side of one step.
    std::vector<std::function<void()>> tasks = {
        [&] {
            copyFile(emptyTable, ours);
            const Outcome o = run({tool, "import", path("in.csv"), path("ours")});
            steps[importCsv].ours.push_back(o.ms);
            steps[importCsv].peakMb = std::max(steps[importCsv].peakMb, o.peakMb);
        },
        [&] {
            copyFile(emptyTable, theirs);
            const Outcome o = run({"sqlite3", theirs, ".import --csv --skip 1 " + path("in-plain.csv") + " bank"});
            steps[importCsv].baseline.push_back(o.ms);
            steps[importVcard].baseline.push_back(o.ms);
        },
        [&] {
            copyFile(emptyTable, ours);
            const Outcome o = run({tool, "import", path("in.vcf"), path("ours")});
            steps[importVcard].ours.push_back(o.ms);
            steps[importVcard].peakMb = std::max(steps[importVcard].peakMb, o.peakMb);
        },
        [&] {
            copyFile(largeTable, ours);
            const Outcome o = run({tool, "import", path("in.csv"), path("ours")});
            steps[importInto].ours.push_back(o.ms);
            steps[importInto].peakMb = std::max(steps[importInto].peakMb, o.peakMb);
        },
        [&] {
            copyFile(largeTable, theirs);
            const Outcome o = run({"sqlite3", theirs, ".import --csv --skip 1 " + path("in-plain.csv") + " bank"});
            steps[importInto].baseline.push_back(o.ms);
        },
        [&] {
            // The UTF-8 path: the encoding given, the bytes not looked at first.
            copyFile(emptyTable, ours);
            const Outcome o = run({tool, "import", "--encoding", "UTF-8", path("cards.vcf"), path("ours")});
            steps[detectUtf8].baseline.push_back(o.ms);
            steps[detect1256].baseline.push_back(o.ms);
        },
        [&] {
            copyFile(emptyTable, ours);
            const Outcome o = run({tool, "import", path("cards.vcf"), path("ours")});
            steps[detectUtf8].ours.push_back(o.ms);
            steps[detectUtf8].peakMb = std::max(steps[detectUtf8].peakMb, o.peakMb);
        },
        [&] {
            copyFile(emptyTable, ours);
            const Outcome o = run({tool, "import", path("cards-1256.vcf"), path("ours")});
            steps[detect1256].ours.push_back(o.ms);
            steps[detect1256].peakMb = std::max(steps[detect1256].peakMb, o.peakMb);
        },
        [&] {
            const Outcome o = run({tool, "export", "--force", path("out.csv"), large});
            steps[exportCsv].ours.push_back(o.ms);
            steps[exportCsv].peakMb = std::max(steps[exportCsv].peakMb, o.peakMb);
            // The spreadsheet is set against the tool's own CSV export.
            steps[exportXlsx].baseline.push_back(o.ms);
        },
        [&] {
            const Outcome o = run({tool, "export", "--force", path("out.xlsx"), large});
            steps[exportXlsx].ours.push_back(o.ms);
            steps[exportXlsx].peakMb = std::max(steps[exportXlsx].peakMb, o.peakMb);
        },
        [&] {
            const Outcome o = run({"sqlite3", "-csv", "-header", largeTable, "SELECT num, name, family, \"add\" FROM bank"},
                                  path("out-sqlite3.csv"));
            steps[exportCsv].baseline.push_back(o.ms);
        },
    };
    std::mt19937 random(20261222);
    for (int rep = 0; rep < repetitions; ++rep) {
        std::fprintf(stderr, "phonebook-bench-contacts: repetition %d of %d\n", rep + 1, repetitions);
        std::shuffle(tasks.begin(), tasks.end(), random);
        for (auto& task : tasks)
            task();
    }
    for (const std::string& name : {importCsv, importVcard, importInto, exportCsv, exportXlsx, detectUtf8, detect1256}) {
        const Step& s = steps[name];
        const double o = median(s.ours), b = median(s.baseline);
        std::printf("%s %.1f %.1f %.2f\n", name.c_str(), o, b, o / b);
    }
    for (const std::string& name : {importCsv, importVcard, importInto, exportCsv, exportXlsx, detectUtf8, detect1256})
        std::printf("contacts_peak_rss_mb %s %.1f\n", name.c_str(), steps[name].peakMb);
    return 0;
}
