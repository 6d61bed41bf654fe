#include "app/StartUp.h"
#include "common/Translation.h"

#include "common/Version.h"

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Style.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace phonebook {

void startBeforeApplication()
{
    platform::ui::startReadingFontConfiguration();
}

void initApplication(QApplication& app)
{
    app.setApplicationVersion(QStringLiteral(PHONEBOOK_VERSION));
    installTranslation();
    platform::ui::installFontSubstitutes();
    platform::ui::installStyle(app);
    app.setQuitOnLastWindowClosed(false);
#ifndef QT_NO_SESSIONMANAGER
    // Not to be restarted by a session manager at the next login: it would
    // start the program as `phonebook -session ID`, which the command line
    // refuses, and in its own folder rather than the table's.
    const auto never = [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, never);
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, never);
#endif
#ifdef __GLIBC__
    // Blocks of a megabyte and more (a grid's row header, a listing of row
    // ids: megabytes each over a large table) are mapped on their own and go
    // back to the system when freed. glibc otherwise raises that bound to the
    // largest block freed so far, up to 32 MB, and keeps the blocks below it
    // in its heap once freed: the program went on holding a large listing's
    // room after it. Smaller blocks (painting's) stay in the heap, reused.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void createForms()
{
    mainform = new Tmainform;
    add = new Tadd;
    list = new Tlist;
    search = new Tsearch;
    info = new Tinfo;
}

void destroyForms()
{
    delete info;
    info = nullptr;
    delete search;
    search = nullptr;
    delete list;
    list = nullptr;
    delete add;
    add = nullptr;
    delete mainform;
    mainform = nullptr;
}

int run(QApplication& app)
{
    mainform->show();
    // Opened as soon as the main window is up, so every grid shows the file's
    // entries from the start. If it cannot be opened the user is told why and
    // the program goes on with the table closed; the next save tries again.
    QTimer::singleShot(0, mainform, [] { platform::ui::guarded([] { mainform->Table1->open(); }); });
    return app.exec();
}

} // namespace phonebook
