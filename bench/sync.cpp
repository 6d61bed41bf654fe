// phonebook-bench-sync: the sync with a CardDAV address book against the bare
// requests it makes, on Debian's Radicale started on 127.0.0.1.
//
//   first_sync_down/10000  a first sync taking 10,000 cards into an empty
//                          table, against the same report and multigets alone
//   no_change/10, /10000   a sync with nothing changed on either side, against
//                          the one PROPFIND it makes
//   first_sync_up/N        a first sync sending N entries (10,000 unless given)
//                          to an empty address book, against a plain loop of N
//                          PUTs of the same cards
//
// Radicale runs on the storage in bench/radicale: its own, without the work
// it does on every PUT over the whole collection (which would make 10,000
// PUTs take hours), for the sync and the loop of PUTs alike.
//
// Prints "OP/SIZE ours_ms baseline_ms ratio" (medians), and the requests each sync made.

#include "data/PhoneBookFile.h"
#include "data/sync/CardText.h"
#include "data/sync/Sync.h"
#include "platform/dav/CardDavClient.h"
#include "tests/support/Radicale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

using namespace phonebook;
using platform::dav::CardDavClient;

namespace {

testing_support::Radicale* running = nullptr;

CardDavClient client(const QString& book)
{
    return CardDavClient({running->url(book), running->user(), running->password(), {}});
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

void line(const char* op, int size, double ours, double base)
{
    std::printf("%s/%d %.3f %.3f %.2f\n", op, size, ours, base, ours / base);
    std::fflush(stdout);
}

QByteArray card(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + n + "\r\nFN:نام" + n + " خانواده" + n + "\r\nN:خانواده" + n + ";نام" + n
           + ";;;\r\nTEL;TYPE=CELL:0912" + QByteArray::number(1'000'000 + i) + "\r\nEND:VCARD\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing_support::Radicale server;
    running = &server;
    const int down = 10'000, up = argc > 1 ? std::atoi(argv[1]) : 10'000, reps = 9;
    server.useStorage(QStringLiteral("phonebook_bench_storage"), QStringLiteral(PHONEBOOK_BENCH_RADICALE_DIR));
    if (!server.start()) {
        std::fprintf(stderr, "phonebook-bench-sync: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;

    // 10,000 cards straight into the storage (a PUT each would take Radicale minutes).
    server.makeAddressBook(QStringLiteral("big"));
    for (int i = 0; i < down; ++i)
        server.addCard(QStringLiteral("big"), QStringLiteral("c%1.vcf").arg(i), card(i));
    {
        // Radicale reads every card once, the first time it is asked: not ours to measure.
        CardDavClient warm = client(QStringLiteral("big"));
        warm.changesSince(QString());
    }
    std::vector<double> ours, base;
    int requests = 0;
    for (int r = 0; r < 3; ++r) {
        const QString table = dir.filePath(QStringLiteral("down%1.db").arg(r));
        createTableFile(table);
        CardDavClient c = client(QStringLiteral("big"));
        ours.push_back(timed([&] { sync::syncTable(table, c); }));
        requests = c.requests();
        CardDavClient bare = client(QStringLiteral("big"));
        base.push_back(timed([&] {
            const auto changes = bare.changesSince(QString());
            for (qsizetype i = 0; i < changes.changed.size(); i += 500) {
                QStringList hrefs;
                for (qsizetype j = i; j < std::min(changes.changed.size(), i + 500); ++j)
                    hrefs << changes.changed[j].href;
                bare.fetch(hrefs);
            }
        }));
    }
    line("first_sync_down", down, median(ours), median(base));
    std::printf("first_sync_down/%d requests %d\n", down, requests);

    // Nothing changed, at 10 cards and at 10,000: Radicale reads every card
    // to answer the ctag.
    const int few = 10;
    server.makeAddressBook(QStringLiteral("small"));
    for (int i = 0; i < few; ++i)
        server.addCard(QStringLiteral("small"), QStringLiteral("c%1.vcf").arg(i), card(i));
    const QString smallTable = dir.filePath(QStringLiteral("small.db"));
    createTableFile(smallTable);
    {
        CardDavClient c = client(QStringLiteral("small"));
        sync::syncTable(smallTable, c);
    }
    for (const auto& [book, size, table] : {std::tuple{QStringLiteral("small"), few, smallTable},
                                            std::tuple{QStringLiteral("big"), down, dir.filePath(QStringLiteral("down0.db"))}}) {
        ours.clear(), base.clear();
        for (int r = 0; r < reps; ++r) {
            CardDavClient c = client(book);
            ours.push_back(timed([&] { sync::syncTable(table, c); }));
            requests = c.requests();
            CardDavClient bare = client(book);
            base.push_back(timed([&] { bare.state(false); }));
        }
        line("no_change", size, median(ours), median(base));
        std::printf("no_change/%d requests %d\n", size, requests);
    }

    // Up: N entries into an empty book, and the same cards PUT one by one into another.
    ours.clear(), base.clear();
    for (int r = 0; r < 3; ++r) {
        const QString book = QStringLiteral("up%1").arg(r), loop = QStringLiteral("loop%1").arg(r);
        server.makeAddressBook(book);
        server.makeAddressBook(loop);
        const QString upTable = dir.filePath(QStringLiteral("up%1.db").arg(r));
        createTableFile(upTable);
        {
            SQLite::Database db(upTable.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("BEGIN");
            SQLite::Statement insert(db, "INSERT INTO bank (num, name, family, \"add\") VALUES (?, ?, ?, '')");
            for (int i = 0; i < up; ++i) {
                insert.reset();
                insert.bind(1, ("0912" + std::to_string(1'000'000 + i)));
                insert.bind(2, ("نام" + std::to_string(i)));
                insert.bind(3, ("خانواده" + std::to_string(i)));
                insert.exec();
            }
            db.exec("COMMIT");
        }
        CardDavClient c = client(book);
        ours.push_back(timed([&] { sync::syncTable(upTable, c); }));
        requests = c.requests();
        CardDavClient bare = client(loop);
        base.push_back(timed([&] {
            for (int i = 0; i < up; ++i)
                bare.put(bare.hrefFor(QStringLiteral("c%1").arg(i)), card(i), QByteArray());
        }));
    }
    line("first_sync_up", up, median(ours), median(base));
    std::printf("first_sync_up/%d requests %d\n", up, requests);
    return 0;
}
