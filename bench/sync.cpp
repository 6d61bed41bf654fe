// phonebook-bench-sync: the sync with a CardDAV address book against the bare
// requests it makes, on Debian's Radicale started on 127.0.0.1.
//
//   first_sync_down/10000  a first sync taking 10,000 cards into an empty
//                          table, against the same report and multigets alone
//   no_change/10, /10000   a sync with nothing changed on either side, against
//                          the one PROPFIND it makes
//   no_change_ours/10000   the same sync against a loopback stand-in for the
//                          server that answers at once with Radicale's answer
//                          to that PROPFIND, recorded: our own part alone,
//                          against the bare PROPFIND to the stand-in
//   no_change_ask/10000:X  the ways to ask Radicale whether anything changed,
//                          the PROPFIND of getctag the sync makes against X:
//                          sync_token (PROPFIND of the sync token) and
//                          sync_report (sync-collection REPORT with the token)
//   first_sync_up/N        a first sync sending N entries (10,000 unless given)
//                          to an empty address book, against a plain loop of N
//                          PUTs of the same cards
//   plan/10000:X           the sync's decisions alone (tie the rows to the
//                          cards recorded, then plan), no I/O, for 10,000
//                          two-number cards with X changed: none, here (100
//                          entries), there (100 cards), against one pass over
//                          the same rows making their fingerprints
//   vdir_X/2000            the table tool's sync of 2,000 entries against
//                          Debian's vdirsyncer syncing a folder of the same
//                          2,000 cards, each to an address book of its own:
//                          first_upload, no_change, changed (100 entries);
//                          the step "vdir" (bench/SyncVdirsyncer.h)
//   sync_peak_rss_mb/1GiB:X the table tool's sync against a server answering
//                          one request with 1 GiB (bench/SyncMemory.h), its
//                          peak memory against a sync of ten cards; the tool
//                          is $PHONEBOOK_DB_TOOL, the step "memory"
//
// Radicale runs on the storage in bench/radicale: its own, without the work
// it does on every PUT over the whole collection (which would make 10,000
// PUTs take hours), for the sync and the loop of PUTs alike.
//
// Prints "OP/SIZE ours_ms baseline_ms ratio" (medians), and the requests each sync made.
// PHONEBOOK_BENCH_SYNC_STEPS=plan,memory,vdir,down,no_change,up (a comma-separated choice)
// runs only those; the no-change steps then start from one first sync down.

#include "SyncMemory.h"
#include "SyncVdirsyncer.h"

#include "data/PhoneBookFile.h"
#include "data/sync/CardText.h"
#include "data/sync/Plan.h"
#include "data/sync/Sync.h"
#include "platform/dav/CardDavClient.h"
#include "testkit/HttpRequest.h"
#include "testkit/Radicale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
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

// A stand-in for the server on 127.0.0.1: while recording, each request is
// passed on to the real server and its answer kept; then each request met
// again is answered at once with the answer kept for it, and any other with
// 500. One request a connection, as the tests' small servers.
class ReplayServer {
public:
    explicit ReplayServer(QUrl real) : real_(std::move(real))
    {
        QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = listener_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listener_.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const
    {
        QUrl url = real_;
        url.setPort(listener_.serverPort());
        return url;
    }
    void stopRecording() { recording_ = false; }
    int unknown() const { return unknown_; }

private:
    struct Answer {
        int status = 500;
        QByteArray type, body;
    };

    void read(QTcpSocket* socket)
    {
        const std::optional<testing_support::HttpRequest> got = testing_support::takeHttpRequest(socket);
        if (!got)
            return;
        const QByteArray key = got->method + ' ' + got->target + ' ' + got->header("depth") + '\n' + got->body;
        if (recording_)
            answers_.insert(key, pass(*got));
        const auto kept = answers_.constFind(key);
        const Answer answer = kept == answers_.cend() ? Answer{} : *kept;
        unknown_ += kept == answers_.cend();
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: " + answer.type
                      + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                      + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    Answer pass(const testing_support::HttpRequest& got)
    {
        QUrl target = real_;
        target.setPath(QString::fromUtf8(QByteArray::fromPercentEncoding(got.target)));
        QNetworkRequest request(target);
        // Passed on as they came, but for those of the connection itself (and
        // the encodings: the answer goes back as it is read, not compressed).
        for (const auto& [name, value] : got.headers)
            if (!QList<QByteArray>{"host", "content-length", "connection", "accept-encoding"}.contains(name.toLower()))
                request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(request, got.method, got.body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Type"),
                reply->readAll()};
    }

    QUrl real_;
    QTcpServer listener_;
    QNetworkAccessManager network_;
    QHash<QByteArray, Answer> answers_;
    bool recording_ = true;
    int unknown_ = 0;
};

bool wanted(const char* step)
{
    const QByteArray steps = qgetenv("PHONEBOOK_BENCH_SYNC_STEPS");
    return steps.isEmpty() || steps.split(',').contains(step);
}

QByteArray card(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + n + "\r\nFN:نام" + n + " خانواده" + n + "\r\nN:خانواده" + n + ";نام" + n
           + ";;;\r\nTEL;TYPE=CELL:0912" + QByteArray::number(1'000'000 + i) + "\r\nEND:VCARD\r\n";
}

// The plan step alone: 10,000 cards of two numbers each, recorded and in step.
void benchPlan(int reps)
{
    const int size = 10'000;
    QHash<QString, sync::KnownCard> known;
    QHash<qint64, sync::Row> rows;
    qint64 id = 0;
    for (int i = 0; i < size; ++i) {
        const QString href = QStringLiteral("/alice/big/c%1.vcf").arg(i);
        QByteArray text = card(i);
        text.replace("END:VCARD", "TEL;TYPE=HOME:021" + QByteArray::number(1'000'000 + i) + "\r\nEND:VCARD");
        sync::KnownCard k{href, "\"e" + QByteArray::number(i) + "\"", text, {}};
        for (const sync::Entry& e : sync::entriesOfCard(text).value_or(QList<sync::Entry>())) {
            rows.insert(++id, sync::Row{e, sync::fingerprintOf(e)});
            k.links << sync::Link{id, rows[id].fp};
        }
        known.insert(href, k);
    }
    const std::function<QString(const QString&)> hrefFor = [](const QString& uid) {
        return QStringLiteral("/alice/big/") + uid + QStringLiteral(".vcf");
    };
    for (const char* what : {"none", "here", "there"}) {
        QHash<qint64, sync::Row> now = rows;
        sync::ThereChanges there;
        if (QByteArrayView(what) == "here") {
            for (qint64 r = 1; r <= 200; r += 2) {
                now[r].entry.family += QStringLiteral("x");
                now[r].fp = sync::fingerprintOf(now[r].entry);
            }
        } else if (QByteArrayView(what) == "there") {
            for (int i = 0; i < 100; ++i) {
                const QString href = QStringLiteral("/alice/big/c%1.vcf").arg(i * 97);
                QByteArray text = known[href].data;
                text.replace("0912", "0919");
                there.changed << platform::dav::Card{href, "\"n\"", text};
            }
        }
        std::vector<double> ours, base;
        qsizetype actions = 0;
        for (int r = 0; r < reps; ++r) {
            ours.push_back(timed([&] {
                const sync::Plan plan = sync::makePlan(sync::tie(known, now), now, there, hrefFor, "20270101T000000Z");
                actions = plan.actions.size();
            }));
            base.push_back(timed([&] {
                QByteArray all;
                for (const sync::Row& row : now)
                    all += sync::fingerprintOf(row.entry);
                if (all.isEmpty())
                    std::abort();
            }));
        }
        std::printf("plan/%d:%s %.3f %.3f %.2f\n", size, what, median(ours), median(base), median(ours) / median(base));
        std::printf("plan/%d:%s actions %lld\n", size, what, static_cast<long long>(actions));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (wanted("plan")) {
        benchPlan(9);
        if (!wanted("memory") && !wanted("vdir") && !wanted("down") && !wanted("no_change") && !wanted("up"))
            return 0;
    }
    if (wanted("memory")) {
        if (const int failed = bench::measureSyncMemory(qEnvironmentVariable("PHONEBOOK_DB_TOOL")))
            return failed;
        if (!wanted("vdir") && !wanted("down") && !wanted("no_change") && !wanted("up"))
            return 0;
    }
    testing_support::Radicale server;
    running = &server;
    const int down = 10'000, up = argc > 1 ? std::atoi(argv[1]) : 10'000, reps = 9;
    server.useStorage(QStringLiteral("phonebook_bench_storage"), QStringLiteral(PHONEBOOK_BENCH_RADICALE_DIR));
    if (!server.start()) {
        std::fprintf(stderr, "phonebook-bench-sync: %s\n", qPrintable(server.error()));
        return 1;
    }
    if (wanted("vdir")) {
        if (const int failed = bench::measureAgainstVdirsyncer(server, qEnvironmentVariable("PHONEBOOK_DB_TOOL")))
            return failed;
        if (!wanted("down") && !wanted("no_change") && !wanted("up"))
            return 0;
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
    const QString downTable = dir.filePath(QStringLiteral("down0.db"));
    if (wanted("down")) {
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
    } else if (wanted("no_change")) {
        createTableFile(downTable);
        CardDavClient c = client(QStringLiteral("big"));
        sync::syncTable(downTable, c);
    }

    if (wanted("no_change")) {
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
                                                std::tuple{QStringLiteral("big"), down, downTable}}) {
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

        // Our own part: the same table and bookkeeping, the bookkeeping's
        // address moved to a stand-in that answers at once as Radicale did.
        ReplayServer stub(running->url(QStringLiteral("big")));
        const QString stubTable = dir.filePath(QStringLiteral("stub.db"));
        for (const QString& suffix : {QStringLiteral(".db"), QStringLiteral(".sync.db")}) {
            const QString from = dir.filePath(QStringLiteral("down0") + suffix);
            if (QFileInfo::exists(from + QStringLiteral("-wal")) || !QFile::copy(from, dir.filePath(QStringLiteral("stub") + suffix))) {
                std::fprintf(stderr, "phonebook-bench-sync: cannot copy %s\n", qPrintable(from));
                return 1;
            }
        }
        {
            SQLite::Database book(dir.filePath(QStringLiteral("stub.sync.db")).toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement move(book, "UPDATE meta SET value = ? WHERE key = 'url'");
            move.bind(1, stub.url().toString().toStdString());
            move.exec();
        }
        {
            CardDavClient c({stub.url(), running->user(), running->password(), {}});
            sync::syncTable(stubTable, c); // recorded
        }
        stub.stopRecording();
        ours.clear(), base.clear();
        for (int r = 0; r < reps; ++r) {
            CardDavClient c({stub.url(), running->user(), running->password(), {}});
            ours.push_back(timed([&] { sync::syncTable(stubTable, c); }));
            requests = c.requests();
            CardDavClient bare({stub.url(), running->user(), running->password(), {}});
            base.push_back(timed([&] { bare.state(false); }));
        }
        if (stub.unknown() > 0) {
            std::fprintf(stderr, "phonebook-bench-sync: the stand-in was asked what the sync had not asked before\n");
            return 1;
        }
        line("no_change_ours", down, median(ours), median(base));
        std::printf("no_change_ours/%d requests %d\n", down, requests);

        // Asking Radicale whether anything changed: the sync's PROPFIND of the
        // ctag against a PROPFIND of the sync token alone, and against the
        // sync-collection REPORT with the token.
        QString token;
        {
            SQLite::Database book(dir.filePath(QStringLiteral("down0.sync.db")).toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement query(book, "SELECT value FROM meta WHERE key = 'sync-token'");
            if (query.executeStep())
                token = QString::fromStdString(query.getColumn(0).getString());
        }
        QNetworkAccessManager network;
        const QByteArray authorization = "Basic " + (running->user() + u':' + running->password()).toUtf8().toBase64();
        auto propfind = [&](const QByteArray& props) {
            QNetworkRequest request(running->url(QStringLiteral("big")));
            request.setRawHeader("Authorization", authorization);
            request.setRawHeader("Depth", "0");
            request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
            std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(
                request, "PROPFIND",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>" + props
                    + "</d:prop></d:propfind>"));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            return reply->readAll();
        };
        std::vector<double> ctag, syncToken, report;
        for (int r = 0; r < reps; ++r) {
            CardDavClient bare = client(QStringLiteral("big"));
            ctag.push_back(timed([&] { bare.state(false); }));
            syncToken.push_back(timed([&] { propfind("<d:sync-token/>"); }));
            report.push_back(timed([&] { bare.changesSince(token); }));
        }
        std::printf("no_change_ask/%d:sync_token %.3f %.3f %.2f\n", down, median(ctag), median(syncToken),
                    median(ctag) / median(syncToken));
        std::printf("no_change_ask/%d:sync_report %.3f %.3f %.2f\n", down, median(ctag), median(report),
                    median(ctag) / median(report));
        std::fflush(stdout);
    }

    if (!wanted("up"))
        return 0;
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
