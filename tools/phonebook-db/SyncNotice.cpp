/*
 * Turns the outcome of a sync run into at most one desktop notification. The state kept from
 * earlier runs goes into the decision together with the outcome, the conflicts and the current UTC
 * time, and the decision gives back the next state and perhaps a notice.
 */
#include "tools/phonebook-db/SyncNotice.h"

#include "tools/phonebook-db/Command.h"

#include "platform/notify/DesktopNotification.h"

#include <QDateTime>
#include <QLocale>
#include <QTextStream>

namespace phonebook::tool {

void tellIfNeeded(SyncOutcome outcome, const SyncRun& run)
{
    const AttentionState before = readAttentionState();
    const Attention attention = decide(outcome, run.conflicts, QDateTime::currentDateTimeUtc(), before);
    // Written before the early return, so a run with nothing to tell still updates the state. A
    // notification that then fails to show does not undo it.
    writeAttentionState(attention.next);
    if (!attention.notice)
        return;
    const bool persian = QLocale::system().language() == QLocale::Persian;
    const NoticeText text = noticeText(*attention.notice, run.conflicts, run.server, attention.next, persian);
    const QString failed = platform::notify::show(
        {persian ? QStringLiteral("دفترچه تلفن") : QStringLiteral("Phone Book"), QStringLiteral("org.example.phonebook"),
         text.summary, text.body});
    if (!failed.isEmpty())
        err() << "phonebook-db: the desktop notification could not be shown: " << failed << '\n';
}

} // namespace phonebook::tool
