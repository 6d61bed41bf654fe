/*
 * Runs the sync tool as a child process against a CardDAV server living in this process, and sets
 * its peak memory for huge answers against that for ten small cards. The ten-card run comes first,
 * because its peak is the divisor of every ratio. Each large case then gets a new server, whose
 * answer hook replaces one kind of request with a streamed body and returns nothing for the rest.
 * Server and child have to progress together, so the wait for the child runs inside an event loop.
 */
#include "SyncMemory.h"

#include "PeakRss.h"

#include "data/PhoneBookFile.h"
#include "testkit/FakeCardDavServer.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using testing_support::FakeCardDavServer;

namespace bench {

namespace {

constexpr qint64 kAnswer = qint64(1) << 30;

// Opens the multistatus element only; what a case streams after it lands inside that element.
const QByteArray kOpen = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\" "
                         "xmlns:card=\"urn:ietf:params:xml:ns:carddav\" xmlns:cs=\"http://calendarserver.org/ns/\">";

// Each index gives a card of its own: card(3) has the UID c3 and the number 09121000003.
QByteArray card(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + n + "\r\nFN:Name" + n + "\r\nN:Family" + n + ";Name" + n
           + ";;;\r\nTEL;TYPE=CELL:0912" + QByteArray::number(1'000'000 + i) + "\r\nEND:VCARD\r\n";
}

// Both values stay -1 when fork fails; the exit code also stays -1 when a signal ended the child.
struct Run {
    int exitCode = -1;
    long peakKb = -1;
};

// The tool syncing a fresh table with the server, waited for while this
// thread's event loop serves it; its peak resident set from the kernel.
Run syncWith(const QString& tool, const FakeCardDavServer& server)
{
    QTemporaryDir dir;
    phonebook::createTableFile(dir.filePath(QStringLiteral("bank.db")));
    // These three arrays own the characters argv points to, so they have to outlive the fork.
    const QByteArray program = QFile::encodeName(tool);
    const QByteArray url = server.url().toEncoded();
    const QByteArray folder = QFile::encodeName(dir.path());
    // execv takes pointers to non-const characters, hence the casts, and finds the end of the list
    // by the null pointer.
    std::vector<char*> argv{const_cast<char*>(program.constData()), const_cast<char*>("sync"),
                            const_cast<char*>(url.constData()), const_cast<char*>(folder.constData()), nullptr};
    const pid_t pid = fork();
    // The child leaves through _exit when execv fails, so it neither runs the parent's exit
    // handlers nor flushes its copy of the parent's output buffers. 127 is the shell's code for a
    // command that was not found.
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    if (pid < 0)
        return run;
    QEventLoop loop;
    QTimer poll;
    // Each tick asks without blocking: a blocking wait here would stop the server while the child
    // waits for its answer, and neither would finish.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (const auto ended = bench::reapChild(pid, false)) {
            run.exitCode = WIFEXITED(ended->status) ? WEXITSTATUS(ended->status) : -1;
            run.peakKb = ended->peakKb;
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    return run;
}

} // namespace

int measureSyncMemory(const QString& tool)
{
    FakeCardDavServer ten;
    for (int i = 0; i < 10; ++i)
        ten.cards.insert("c" + QByteArray::number(i) + ".vcf", card(i));
    if (!ten.listen())
        return 1;
    const Run baseline = syncWith(tool, ten);
    if (baseline.exitCode != 0) {
        std::fprintf(stderr, "phonebook-bench-sync: the sync of ten cards ended with %d\n", baseline.exitCode);
        return 1;
    }
    struct Case {
        const char* name;
        int exitCode;
        std::function<std::optional<FakeCardDavServer::Reply>(const FakeCardDavServer::Request&)> answer;
    };
    // One whole response element, so the listing can repeat it and stay well-formed between
    // repetitions.
    const QByteArray listed = "<d:response><d:href>/alice/contacts/c.vcf</d:href><d:propstat><d:prop><d:getetag>\"e\""
                              "</d:getetag><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                              "</d:response>";
    const std::vector<Case> cases{
        {"state", 1,
         [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
             // Depth 0 asks about the collection itself; the listing below is the same method with
             // depth 1, which adds its members.
             if (r.method == "PROPFIND" && r.depth == "0")
                 return FakeCardDavServer::streamed(kOpen, kAnswer, "<d:x/>");
             return std::nullopt;
         }},
        {"listing", 1,
         [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
             if (r.method == "PROPFIND" && r.depth == "1")
                 return FakeCardDavServer::streamed(kOpen, kAnswer, listed);
             return std::nullopt;
         }},
        {"multiget", 0,
         [&](const FakeCardDavServer::Request& r) -> std::optional<FakeCardDavServer::Reply> {
             // The opening part stops inside address-data, so each x that follows is more text of
             // the same card.
             if (r.method == "REPORT")
                 return FakeCardDavServer::streamed(kOpen + "<d:response><d:href>/alice/contacts/c0.vcf</d:href>"
                                                              "<d:propstat><d:prop><card:address-data>",
                                                    kAnswer, "x");
             return std::nullopt;
         }},
    };
    int failed = 0;
    for (const Case& c : cases) {
        // A new server for each case keeps bytesSent to that case alone.
        FakeCardDavServer server;
        server.cards.insert("c0.vcf", card(0));
        server.answer = c.answer;
        if (!server.listen())
            return 1;
        const Run ours = syncWith(tool, server);
        // Peaks of 20480 kB and 10240 kB print as 20.0 10.0 2.00.
        std::printf("sync_peak_rss_mb/1GiB:%s %.1f %.1f %.2f\n", c.name, ours.peakKb / 1024.0, baseline.peakKb / 1024.0,
                    double(ours.peakKb) / double(baseline.peakKb));
        std::printf("sync_peak_rss_mb/1GiB:%s sent_mb %.1f exit %d\n", c.name, server.bytesSent() / 1048576.0,
                    ours.exitCode);
        std::fflush(stdout);
        // A wrong exit code is counted and the remaining cases still run, so the return value is
        // the number of cases that failed.
        if (ours.exitCode != c.exitCode) {
            std::fprintf(stderr, "phonebook-bench-sync: the sync against the answer to the %s ended with %d\n", c.name,
                         ours.exitCode);
            ++failed;
        }
    }
    return failed;
}

} // namespace bench
