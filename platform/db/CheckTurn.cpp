#include "platform/db/CheckTurn.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThread>

namespace platform::db {
namespace {

thread_local int depth = 0;
thread_local std::uint64_t serial = 0;
thread_local QPointer<QAbstractEventDispatcher> watched;

void newTurn()
{
    ++serial;
}

// A turn ends when the event loop is about to wait: whatever the program does
// after the wait may follow a change from outside.
void watchEventLoop()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == watched)
        return;
    watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, newTurn, Qt::DirectConnection);
}

} // namespace

CheckTurn::CheckTurn()
{
    if (depth++ == 0) {
        newTurn();
        watchEventLoop();
    }
}

CheckTurn::~CheckTurn()
{
    if (--depth == 0)
        newTurn();
}

std::uint64_t CheckTurn::current()
{
    return depth > 0 ? serial : 0;
}

} // namespace platform::db
