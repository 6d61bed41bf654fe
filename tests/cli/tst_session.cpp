// The program under a session manager at logout: this test is the session
// manager (XSMP over ICE, with libSM's manager side), the program runs on an
// X server of the test's own, and at a logout's "save yourself" the program
// must ask not to be restarted at the next login. A restart would start it as
// `phonebook -session ID`, which its command line refuses, and in the session
// manager's folder rather than the table's.

#include "tests/support/TempTable.h"
#include "testkit/Xvfb.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>

#include <cstring>
#include <vector>

using testing_support::TempTable;

namespace {

// What the program told the session manager.
struct Client {
    bool registered = false;
    bool saved = false;     // it said it is done saving
    int restartHint = -1;   // its SmRestartStyleHint, -1 until it sets one
    QStringList restartCommand;
    SmsConn connection = nullptr; // until the program closes it
};

Client* client = nullptr;

Status registerClient(SmsConn connection, SmPointer, char* previousId)
{
    char* id = SmsGenerateClientID(connection);
    SmsRegisterClientReply(connection, id);
    free(id);
    client->registered = true;
    // A logout: save everything, the session ends, no one to ask.
    SmsSaveYourself(connection, SmSaveBoth, True, SmInteractStyleNone, False);
    free(previousId);
    return 1;
}

void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i) {
        const SmProp* p = properties[i];
        if (std::strcmp(p->name, SmRestartStyleHint) == 0 && p->num_vals == 1 && p->vals[0].length >= 1)
            client->restartHint = *static_cast<const unsigned char*>(p->vals[0].value);
        if (std::strcmp(p->name, SmRestartCommand) == 0) {
            client->restartCommand.clear();
            for (int v = 0; v < p->num_vals; ++v)
                client->restartCommand << QString::fromLocal8Bit(static_cast<const char*>(p->vals[v].value),
                                                                 p->vals[v].length);
        }
        SmFreeProperty(properties[i]);
    }
    free(properties);
}

void saveYourselfDone(SmsConn, SmPointer, Bool) { client->saved = true; }
void interactRequest(SmsConn connection, SmPointer, int) { SmsInteract(connection); }
void nothing(SmsConn, SmPointer, int, char**) {}
void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}
void getProperties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }
void phase2Request(SmsConn connection, SmPointer) { SmsSaveYourselfPhase2(connection); }
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void interactDone(SmsConn, SmPointer, Bool) {}
void closeConnection(SmsConn connection, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(connection);
    client->connection = nullptr;
}

Status newClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    client->connection = connection;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

Bool anyHost(char*) { return True; }

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

    std::string display_;

private slots:
    void initTestCase()
    {
        display_ = testing_support::startXvfb();
        QVERIFY2(!display_.empty(), "Xvfb does not start (scripts/setup test installs it)");
    }

    void noRestartAskedAtLogout()
    {
        Client told;
        client = &told;
        char error[256] = {};
        QVERIFY2(SmsInitialize("tst_session", "1.0", newClient, nullptr, anyHost, sizeof error, error), error);
        int count = 0;
        IceListenObj* listeners = nullptr;
        QVERIFY2(IceListenForConnections(&count, &listeners, sizeof error, error), error);
        for (int i = 0; i < count; ++i)
            IceSetHostBasedAuthProc(listeners[i], anyHost);
        char* ids = IceComposeNetworkIdList(count, listeners);
        const QString address = QString::fromLatin1(ids);
        free(ids);

        TempTable table({{"0911", "Ali", "Alavi", "Qom"}});
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SESSION_MANAGER"), address);
        // No session bus to look for the screen reader on, and none started.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(table.dir());
        program.start(qEnvironmentVariable("PHONEBOOK_PROGRAM"), {});
        QVERIFY(program.waitForStarted());

        // The manager's side: connections accepted and their messages read
        // until the program has said it is done saving.
        std::vector<IceConn> connections;
        const QDeadlineTimer deadline(60'000);
        while (!told.saved && !deadline.hasExpired() && program.state() == QProcess::Running) {
            std::vector<pollfd> fds;
            for (int i = 0; i < count; ++i)
                fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
            for (IceConn c : connections)
                fds.push_back({IceConnectionNumber(c), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 200) <= 0)
                continue;
            // Connections accepted below have no entry in fds until the next poll.
            const size_t polled = connections.size();
            for (int i = 0; i < count; ++i) {
                if (!(fds[size_t(i)].revents & POLLIN))
                    continue;
                IceAcceptStatus status;
                if (IceConn c = IceAcceptConnection(listeners[i], &status))
                    connections.push_back(c);
            }
            for (size_t k = 0; k < polled; ++k)
                if (fds[size_t(count) + k].revents & (POLLIN | POLLHUP))
                    IceProcessMessages(connections[k], nullptr, nullptr);
        }
        program.kill();
        program.waitForFinished();
        // The program was killed, so it never closed its side: close ours.
        if (told.connection)
            SmsCleanUp(told.connection);
        for (IceConn c : connections) {
            IceSetShutdownNegotiation(c, False);
            IceCloseConnection(c);
        }
        IceFreeListenObjs(count, listeners);
        client = nullptr;

        QVERIFY(told.registered);
        QVERIFY(told.saved);
        QVERIFY2(told.restartHint == SmRestartNever,
                 qPrintable(QStringLiteral("restart hint %1, restart command %2")
                                .arg(told.restartHint)
                                .arg(told.restartCommand.join(u' '))));
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
