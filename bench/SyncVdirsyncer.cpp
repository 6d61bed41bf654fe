#include "SyncVdirsyncer.h"

#include "data/PhoneBookFile.h"
#include "testkit/Radicale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

constexpr int kEntries = 2'000;
constexpr int kChanged = 100; // every 20th entry
constexpr int kRounds = 3;

// The card vdirsyncer keeps for entry i: what our sync makes of the same row.
QByteArray card(int i, const QByteArray& familySuffix)
{
    const QByteArray n = QByteArray::number(i), family = "خانواده" + n + familySuffix;
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + n + "\r\nFN:نام" + n + " " + family + "\r\nN:" + family + ";نام" + n
           + ";;;\r\nTEL;TYPE=CELL:0912" + QByteArray::number(1'000'000 + i) + "\r\nEND:VCARD\r\n";
}

struct Run {
    bool ok = false;
    double ms = 0;
    int requests = 0;
};

// Runs a program to its end while this thread's event loop keeps reading
// Radicale's log (a blocking wait would let its pipe fill and the server stall).
Run run(testing_support::Radicale& server, const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    const int before = server.requests();
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    loop.exec();
    Run result;
    result.ms = timer.nsecsElapsed() / 1e6;
    // The server logs a request when it is received: the last lines may still be on their way.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    result.requests = server.requests() - before;
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        std::fprintf(stderr, "phonebook-bench-sync: %s %s failed:\n%s\n", qPrintable(program),
                     qPrintable(arguments.join(u' ')), process.readAll().constData());
    return result;
}

// vdirsyncer's HTTP library encodes the Basic credentials in Latin-1 and
// cannot send Radicale's password (Arabic letters, read by Radicale as
// UTF-8): it is given the password's UTF-8 bytes spelled as Latin-1
// characters, which that encoding turns back into the same bytes.
QByteArray latin1Spelling(const QString& password)
{
    return QString::fromLatin1(password.toUtf8()).toUtf8();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

int measureAgainstVdirsyncer(testing_support::Radicale& server, const QString& tool)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours")), cards = dir.filePath(QStringLiteral("cards"));
    if (!server.makeAddressBook(QStringLiteral("vdir_ours")) || !server.makeAddressBook(QStringLiteral("vdir_theirs"))
        || !QDir().mkpath(ours) || !QDir().mkpath(cards) || !QDir().mkpath(dir.filePath(QStringLiteral("status")))) {
        std::fprintf(stderr, "phonebook-bench-sync: cannot set up the vdirsyncer comparison\n");
        return 1;
    }
    // The same entries on each side: a table, and a folder of one card each.
    const QString table = ours + QStringLiteral("/bank.db");
    phonebook::createTableFile(table);
    {
        SQLite::Database db(table.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("BEGIN");
        SQLite::Statement insert(db, "INSERT INTO bank (num, name, family, \"add\") VALUES (?, ?, ?, '')");
        for (int i = 0; i < kEntries; ++i) {
            insert.reset();
            insert.bind(1, "0912" + std::to_string(1'000'000 + i));
            insert.bind(2, "نام" + std::to_string(i));
            insert.bind(3, "خانواده" + std::to_string(i));
            insert.exec();
        }
        db.exec("COMMIT");
    }
    for (int i = 0; i < kEntries; ++i)
        if (!writeFile(cards + QStringLiteral("/c%1.vcf").arg(i), card(i, {}))) {
            std::fprintf(stderr, "phonebook-bench-sync: cannot write the cards\n");
            return 1;
        }
    // vdirsyncer's values are JSON strings; the paths and Radicale's password
    // hold no quote or backslash, so they go in as they are.
    const QString config = dir.filePath(QStringLiteral("config"));
    const QByteArray text = "[general]\nstatus_path = \"" + QFile::encodeName(dir.filePath(QStringLiteral("status")))
                            + "\"\n\n[pair book]\na = \"folder\"\nb = \"radicale\"\ncollections = null\n\n"
                              "[storage folder]\ntype = \"filesystem\"\npath = \""
                            + QFile::encodeName(cards) + "\"\nfileext = \".vcf\"\n\n[storage radicale]\ntype = \"carddav\"\nurl = \""
                            + server.url(QStringLiteral("vdir_theirs")).toEncoded() + "\"\nusername = \""
                            + server.user().toUtf8() + "\"\npassword = \"" + latin1Spelling(server.password()) + "\"\n";
    if (!writeFile(config, text)) {
        std::fprintf(stderr, "phonebook-bench-sync: cannot write vdirsyncer's configuration\n");
        return 1;
    }
    const QString vdirsyncer = QStringLiteral("vdirsyncer");
    const QStringList vdirSync{QStringLiteral("-c"), config, QStringLiteral("sync")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PHONEBOOK_BENCH_PASSWORD"), server.password());
    // Its own state folder, so that no notice of an earlier run's is in the way.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    const QStringList oursSync{QStringLiteral("sync"),
                               server.url(QStringLiteral("vdir_ours")).toString(),
                               ours,
                               QStringLiteral("--user"),
                               server.user(),
                               QStringLiteral("--password-env"),
                               QStringLiteral("PHONEBOOK_BENCH_PASSWORD")};

    if (!run(server, vdirsyncer, {QStringLiteral("-c"), config, QStringLiteral("discover")}).ok)
        return 1;
    auto print = [](const char* step, double o, double v, int oursRequests, int theirRequests) {
        std::printf("vdir_%s/%d %.3f %.3f %.2f\n", step, kEntries, o, v, o / v);
        std::printf("vdir_%s/%d requests %d %d\n", step, kEntries, oursRequests, theirRequests);
        std::fflush(stdout);
    };

    // The first upload: once, each address book starting empty.
    const Run firstOurs = run(server, tool, oursSync, environment);
    const Run firstTheirs = run(server, vdirsyncer, vdirSync);
    if (!firstOurs.ok || !firstTheirs.ok)
        return 1;
    print("first_upload", firstOurs.ms, firstTheirs.ms, firstOurs.requests, firstTheirs.requests);

    std::vector<double> o, v;
    int oursRequests = 0, theirRequests = 0;
    for (int r = 0; r < kRounds; ++r) {
        const Run a = run(server, tool, oursSync, environment), b = run(server, vdirsyncer, vdirSync);
        if (!a.ok || !b.ok)
            return 1;
        o.push_back(a.ms), v.push_back(b.ms), oursRequests = a.requests, theirRequests = b.requests;
    }
    print("no_change", median(o), median(v), oursRequests, theirRequests);

    // The same 100 entries changed on each side, anew each round.
    o.clear(), v.clear();
    for (int r = 0; r < kRounds; ++r) {
        const QByteArray suffix = "-" + QByteArray::number(r + 1);
        {
            SQLite::Database db(table.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement change(db, "UPDATE bank SET family = ? || (rowid - 1) || ? WHERE (rowid - 1) % 20 = 0");
            change.bind(1, "خانواده");
            change.bind(2, suffix.toStdString());
            if (change.exec() != kChanged) {
                std::fprintf(stderr, "phonebook-bench-sync: the table's rows are not numbered as made\n");
                return 1;
            }
        }
        for (int i = 0; i < kEntries; i += kEntries / kChanged)
            if (!writeFile(cards + QStringLiteral("/c%1.vcf").arg(i), card(i, suffix)))
                return 1;
        const Run a = run(server, tool, oursSync, environment), b = run(server, vdirsyncer, vdirSync);
        if (!a.ok || !b.ok)
            return 1;
        o.push_back(a.ms), v.push_back(b.ms), oursRequests = a.requests, theirRequests = b.requests;
    }
    print("changed", median(o), median(v), oursRequests, theirRequests);
    if (server.cards(QStringLiteral("vdir_ours")).size() != kEntries
        || server.cards(QStringLiteral("vdir_theirs")).size() != kEntries) {
        std::fprintf(stderr, "phonebook-bench-sync: an address book does not hold the %d cards\n", kEntries);
        return 1;
    }
    return 0;
}

} // namespace bench
