/*
 * Turns the counts reported by a running job into one status line on standard error. The clock
 * starts with the object, the function from callback() feeds show(), and the destructor wipes the
 * line if one was written. That function holds a bare pointer to the object, so it must not be
 * called after the object is gone.
 */
#include "tools/phonebook-db/Progress.h"

#include "tools/phonebook-db/Command.h"

#include <QTextStream>

#include <unistd.h>

namespace phonebook::tool {
namespace {

constexpr qint64 kQuietMs = 1000;

QString megabytes(qint64 bytes)
{
    // Units of 1024 * 1024 bytes: 1572864 gives "1.5".
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

} // namespace

ProgressLine::ProgressLine(Unit unit) : unit_(unit)
{
    started_.start();
}

ProgressLine::~ProgressLine()
{
    if (shown_)
        err() << "\r\033[K" << Qt::flush;
}

contacts::Progress ProgressLine::callback()
{
    if (!::isatty(STDERR_FILENO))
        return {};
    return [this](qint64 done, qint64 total) { show(done, total); };
}

void ProgressLine::show(qint64 done, qint64 total)
{
    if (started_.elapsed() < kQuietMs)
        return;
    shown_ = true;
    QString text;
    switch (unit_) {
    case Unit::Bytes:
        text = total > 0 ? QStringLiteral("read %1 of %2 MB").arg(megabytes(done), megabytes(total))
                         : QStringLiteral("read %1 MB").arg(megabytes(done));
        break;
    case Unit::Entries:
        // A total of 0 is still shown here, unlike for bytes; only a negative one counts as
        // unknown.
        text = total >= 0 ? QStringLiteral("%1 of %2 entries").arg(done).arg(total)
                          : QStringLiteral("%1 entries").arg(done);
        break;
    case Unit::Cards:
        text = QStringLiteral("%1 of %2 cards").arg(done).arg(total);
        break;
    case Unit::Pages:
        text = QStringLiteral("%1 of %2 pages").arg(done).arg(total);
        break;
    }
    err() << "\r\033[K" << text << Qt::flush;
}

} // namespace phonebook::tool
