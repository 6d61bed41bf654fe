// The five windows on an X server of the test's own, bare and under a window
// manager (openbox): each window's outer size, frame included, and its place
// are the ones its form gives, read back from the X server itself (the
// window's client geometry and the frame the manager reports in
// _NET_FRAME_EXTENTS), not from what Qt believes.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "tests/support/AppFixture.h"
#include "testkit/Xvfb.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace testing_support;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The frame the window manager put round a window, left, right, top, bottom;
// none on a bare server.
QList<int> frameExtents(WId window)
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                       QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
}

// The window's own area on the screen, as the X server has it.
QRect clientGeometry(WId window)
{
    const QString text = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto number = [&](const char* label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label))).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

// The outer rectangle, frame included.
QRect outerGeometry(WId window, const QList<int>& frame)
{
    const QRect client = clientGeometry(window);
    if (frame.size() != 4)
        return client;
    return client.adjusted(-frame[0], -frame[2], frame[1], frame[3]);
}

bool windowManagerRunning()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void outerSizeAndPlaceAsTheFormGives_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("outer");
        const QList<std::pair<const char*, QRect>> windows{
            {"Tmainform", QRect(231, 136, 294, 234)}, {"Tadd", QRect(260, 119, 245, 242)},
            {"Tsearch", QRect(61, 141, 883, 309)},    {"Tlist", QRect(153, 203, 695, 250)},
            {"Tinfo", QRect(255, 126, 212, 92)}};
        // The bare server first: the window manager, once started, stays.
        for (bool managed : {false, true})
            for (const auto& [name, outer] : windows)
                QTest::addRow("%s, %s", managed ? "openbox" : "bare server", name)
                    << managed << QString::fromLatin1(name) << outer;
    }

    void outerSizeAndPlaceAsTheFormGives()
    {
        QFETCH(bool, managed);
        QFETCH(QString, window);
        QFETCH(QRect, outer);
        if (managed && !windowManager_)
            startWindowManager();
        AppFixture app;
        QWidget* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == window)
                form = w;
        QVERIFY(form);
        platform::ui::showForm(form);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const WId id = form->winId();
        if (managed)
            QTRY_COMPARE_WITH_TIMEOUT(frameExtents(id).size(), 4, 10000);
        else
            QCOMPARE(frameExtents(id), QList<int>());
        // The manager frames the window and then the program fits it: what
        // the server holds once that is over.
        QTRY_COMPARE_WITH_TIMEOUT(outerGeometry(id, frameExtents(id)).size(), outer.size(), 5000);
        QTest::qWait(200);
        const QList<int> frame = frameExtents(id);
        QCOMPARE(outerGeometry(id, frame), outer);
        // Taking the frame off the client area is no sizing by the user: the
        // grids that grow with their window keep the form's geometry.
        if (const auto* grid = form->findChild<platform::ui::DBGrid*>(QStringLiteral("DBGrid1")))
            QCOMPARE(grid->geometry(), window == u"Tlist" ? QRect(0, 0, 681, 177) : QRect(22, 16, 521, 169));
    }

    void cleanupTestCase()
    {
        if (windowManager_) {
            windowManager_->terminate();
            windowManager_->waitForFinished(5000);
        }
    }

private:
    void startWindowManager()
    {
        // openbox runs its --startup command once it manages windows; a window
        // mapped before then, while it is still setting itself up, can be
        // left unmapped for good.
        const QString ready = startupDir_.filePath(QStringLiteral("openbox-ready"));
        windowManager_ = std::make_unique<QProcess>();
        windowManager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_->start(QStringLiteral("openbox"),
                              {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                               QStringLiteral("touch '%1'").arg(ready)});
        QVERIFY2(windowManager_->waitForStarted(10000), "openbox does not start (scripts/setup test installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready) && windowManagerRunning(), 30000);
    }

    QTemporaryDir startupDir_;
    std::unique_ptr<QProcess> windowManager_;
};

// The test's own X server, set up before the application connects to one.
int main(int argc, char** argv)
{
    const std::string display = startXvfb();
    if (display.empty()) {
        std::fprintf(stderr, "tst_window_manager: Xvfb does not start (scripts/setup test installs it)\n");
        return 1;
    }
    qputenv("DISPLAY", display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // With a display and no session bus, libdbus starts a bus of its own for
    // the display (X11 autolaunch), which this test neither needs nor ends.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication application(argc, argv);
    WindowManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_manager.moc"
