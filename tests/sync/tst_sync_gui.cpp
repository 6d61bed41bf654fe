// A sync while the program runs on the same bank.db: the program's windows
// over the table (as start-up builds them, on an X server of the test's own
// with a session bus of its own), the table tool's
// sync in a process of its own against Radicale on 127.0.0.1, a phone's
// changes on the server. The sync is one more writer: the grids show what it
// brought from their next listing on, as after any other program's save, and
// what the program saves meanwhile goes up with the next sync.

#include "data/PhoneBook.h"
#include "data/sync/CardText.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "testkit/Radicale.h"
#include "testkit/TableActions.h"
#include "testkit/Xvfb.h"
#include "tests/support/AppFixture.h"
#include "tests/support/SecretService.h"
#include "tests/support/UserInput.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::AppFixture;
using testing_support::Radicale;
using TEntry = testing_support::Entry;

namespace {

QByteArray phoneCard(const QByteArray& uid, const QByteArray& family, const QByteArray& given,
                     const QList<QByteArray>& tels)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + uid + "\r\nFN:" + given + ' ' + family + "\r\nN:" + family
                      + ';' + given + ";;;\r\n";
    for (const QByteArray& tel : tels)
        card += "TEL;TYPE=cell;VALUE=uri:tel:" + tel + "\r\n";
    return card + "END:VCARD\r\n";
}

std::vector<TEntry> sorted(std::vector<TEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return std::tie(a.num, a.name, a.family, a.add) < std::tie(b.num, b.name, b.family, b.add);
    });
    return entries;
}

// What a grid shows, row by row, as entries.
std::vector<TEntry> shownBy(const platform::ui::DBGrid* grid)
{
    const QStringList num = testing_support::viewColumn(grid, 0), name = testing_support::viewColumn(grid, 1),
                      family = testing_support::viewColumn(grid, 2), add = testing_support::viewColumn(grid, 3);
    std::vector<TEntry> shown;
    for (int row = 0; row < num.size(); ++row)
        shown.push_back({num[row], name[row], family[row], add[row]});
    return shown;
}

} // namespace

class TestSyncGui : public QObject {
    Q_OBJECT

    Radicale server_;
    int books_ = 0;
    QString book_;

    // The table tool's sync of the program's own bank.db, run while the
    // program's event loop goes on; its exit code, and what it said in `said`.
    int toolSync(const AppFixture& app, QString* said = nullptr)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SYNC_PASSWORD"), server_.password());
        tool.setProcessEnvironment(env);
        QEventLoop loop;
        connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
        connect(&tool, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"),
                   {QStringLiteral("sync"), QStringLiteral("--user"), server_.user(), QStringLiteral("--password-env"),
                    QStringLiteral("SYNC_PASSWORD"), server_.url(book_).toString(), app.table.dir()});
        if (tool.state() == QProcess::NotRunning) { // a start that failed said so from within start()
            qWarning("the sync does not start: %s", qPrintable(tool.errorString()));
            return -1;
        }
        loop.exec();
        const QString text = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        if (said)
            *said = text;
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            qWarning("the sync: %s", qPrintable(text));
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    std::vector<TEntry> serverEntries() const
    {
        std::vector<TEntry> entries;
        for (const QByteArray& card : server_.cards(book_))
            if (const auto read = phonebook::sync::entriesOfCard(card))
                for (const auto& e : *read)
                    entries.push_back({e.num, e.name, e.family, e.add});
        return sorted(entries);
    }
    // The card the server holds for a number, by its file name: the card
    // whose numbers hold it, not one whose text merely does (a card's UID and
    // file name are random hex, and may hold "0911" too).
    QString cardOf(const QString& num) const
    {
        const QMap<QString, QByteArray> cards = server_.cards(book_);
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (const auto read = phonebook::sync::entriesOfCard(it.value()))
                for (const auto& e : *read)
                    if (e.num == num)
                        return it.key();
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.error()));
    }
    void init()
    {
        book_ = QStringLiteral("contacts%1").arg(++books_);
        QVERIFY(server_.makeAddressBook(book_));
    }

    // The list window open on the entries while the sync adds, changes and
    // deletes some of them (one of those it deletes on screen); the list
    // command then shows the table as the sync left it.
    void listCatchesUp()
    {
        AppFixture app({{"0911", "Ali", "Alavi", "Qom"}, {"0922", "Babak", "Bahrami", "Yazd"}});
        QCOMPARE(toolSync(app), 0);
        testing_support::clickMenu(mainform->N3);
        QVERIFY(QTest::qWaitForWindowExposed(list, 60000));
        platform::ui::DBGrid* grid = list->DBGrid1;
        QCOMPARE(shownBy(grid), (std::vector<TEntry>{{"0911", "Ali", "Alavi", "Qom"}, {"0922", "Babak", "Bahrami", "Yazd"}}));

        // The phone: a new card of two numbers, Babak's number changed, Ali's card deleted.
        QCOMPARE(server_.put(book_, QStringLiteral("n.vcf"), phoneCard("n", "نوري", "نيما", {"0933", "0944"})), 201);
        const QString babak = cardOf(QStringLiteral("0922")), ali = cardOf(QStringLiteral("0911"));
        QVERIFY(!babak.isEmpty() && !ali.isEmpty());
        QByteArray changed = server_.cards(book_).value(babak);
        changed.replace("0922", "0929");
        QVERIFY(server_.put(book_, babak, changed, false) / 100 == 2);
        QCOMPARE(server_.remove(book_, ali), 200);

        QString said;
        QCOMPARE(toolSync(app, &said), 0);
        QCOMPARE(said, "sync of " + app.table.path() + ": 0 entries sent, 3 received, 1 deleted here, 0 deleted there\n");
        // The grid paints the rows it had listed, one of them gone from the file.
        grid->viewport()->repaint();
        QVERIFY2(app.messages.texts().isEmpty(), qPrintable(app.messages.texts().join(u'\n')));

        testing_support::clickMenu(mainform->N3);
        // What the rows caught up at once miss (a delete), the check of them
        // off the event loop finds.
        QTRY_VERIFY_WITH_TIMEOUT(!mainform->Table1->checkingRows(), 30000);
        const std::vector<TEntry> inStep{{"0929", "Babak", "Bahrami", "Yazd"},
                                         {"0933", "نيما", "نوري", ""},
                                         {"0944", "نيما", "نوري", ""}};
        QCOMPARE(shownBy(grid), app.table.entries());
        QCOMPARE(sorted(shownBy(grid)), inStep);
        QCOMPARE(serverEntries(), inStep);
        QVERIFY2(app.messages.texts().isEmpty(), qPrintable(app.messages.texts().join(u'\n')));
    }

    // A search finds what the sync brought; an entry the program saves goes
    // up with the next sync.
    void searchAndSavesFollow()
    {
        AppFixture app({{"0911", "Ali", "Alavi", "Qom"}});
        QCOMPARE(server_.put(book_, QStringLiteral("r.vcf"), phoneCard("r", "رضايي", "رضا", {"0955"})), 201);
        QCOMPARE(toolSync(app), 0);

        platform::ui::showForm(search);
        QVERIFY(QTest::qWaitForWindowExposed(search, 60000));
        search->Edit2->setFocus();
        testing_support::typeInto(search->Edit2, QStringLiteral("رضايي"));
        QTest::keyClick(search->Edit2, Qt::Key_Return);
        QVERIFY2(app.messages.texts().isEmpty(), qPrintable(app.messages.texts().join(u'\n')));
        QCOMPARE(shownBy(search->DBGrid1), (std::vector<TEntry>{{"0955", "رضا", "رضايي", ""}}));
        search->hide();

        testing_support::saveEntry(*mainform->Table1, TEntry{"0966", "Sara", "Sadeghi", "Tabriz"});
        QCOMPARE(toolSync(app), 0);
        const std::vector<TEntry> inStep{{"0911", "Ali", "Alavi", "Qom"},
                                         {"0955", "رضا", "رضايي", ""},
                                         {"0966", "Sara", "Sadeghi", "Tabriz"}};
        QCOMPARE(sorted(app.table.entries()), inStep);
        QCOMPARE(serverEntries(), inStep);
        QVERIFY2(app.messages.texts().isEmpty(), qPrintable(app.messages.texts().join(u'\n')));
    }
};

int main(int argc, char** argv)
{
    const std::string display = testing_support::startXvfb();
    if (display.empty()) {
        std::fprintf(stderr, "tst_sync_gui: Xvfb does not start (scripts/setup test installs it)\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // And a session bus of its own, with nothing on it: on X, Qt looks there
    // for the screen reader's bus, and without one libdbus tries to start a
    // bus through the X server.
    testing_support::SecretService bus(testing_support::SecretService::Keyring::Off);
    if (!bus.start()) {
        std::fprintf(stderr, "tst_sync_gui: %s\n", qPrintable(bus.error()));
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS",
           qPrintable(bus.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))), 1);
    QApplication app(argc, argv);
    TestSyncGui test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sync_gui.moc"
