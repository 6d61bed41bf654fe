// A bare Qt window, started and probed the way phonebook-bench-startup is:
// what any Qt program pays before its first window is ready.

#include "IdleProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    bench::useIdleAwareDispatcher();
    QApplication app(argc, argv);
    QWidget window;
    new bench::IdleProbe(&window);
    window.show();
    return app.exec();
}
