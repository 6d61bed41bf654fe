/*
 * Decides whether a finished sync should raise a desktop notification, words that notification,
 * and remembers between runs what has already been told. decide() does no I/O: it takes the
 * earlier state and returns the next one, with a notice where one is due. The state lives in a
 * small key=value text file that the read and write functions both find through statePath(). A
 * caller has to read the state before deciding and write the returned one afterwards, or the same
 * refusal or outage is told again at the next sync.
 */
#include "tools/phonebook-db/SyncAttention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace phonebook::tool {

Attention decide(SyncOutcome outcome, qint64 conflicts, const QDateTime& now, const AttentionState& before)
{
    // The next state starts as a copy of the old one, so whatever a case leaves alone is carried
    // over.
    Attention a{std::nullopt, before};
    switch (outcome) {
    case SyncOutcome::InStep:
        // A sync that worked clears the failure time and both told flags, so a later refusal or
        // outage is told afresh. Conflicts have no such flag: each sync that kept some gives a
        // notice.
        a.next = {now, {}, false, false};
        if (conflicts > 0)
            a.notice = Notice::ConflictsKept;
        break;
    case SyncOutcome::PasswordRefused:
        // The server answered: it is reached, and the password is the matter.
        a.next.lastReached = now;
        a.next.failingSince = {};
        a.next.toldUnreachable = false;
        // Stays quiet from the second refusal on, until a sync in step clears the flag; an outage
        // in between does not clear it.
        if (!before.toldPassword) {
            a.notice = Notice::PasswordRefused;
            a.next.toldPassword = true;
        }
        break;
    case SyncOutcome::Unreachable: {
        // Set by the first failure only. Moving it at each failure would keep the wait below from
        // ever reaching a day where the server was never reached.
        if (!a.next.failingSince.isValid())
            a.next.failingSince = now;
        // A day since it was last reached, or since the first failure where
        // it never was (a laptop taken away the day the sync was set up).
        const QDateTime since = before.lastReached.isValid() ? before.lastReached : a.next.failingSince;
        // The limit is 86400 seconds: last reached at 09:00, a failure at 08:59 the next day
        // (86340) is silent and one at 09:00 is told. Where the server was never reached, the
        // first failure counts from itself, 0 seconds, and is silent.
        if (!before.toldUnreachable && since.secsTo(now) >= kUnreachableSecs) {
            a.notice = Notice::UnreachableForADay;
            a.next.toldUnreachable = true;
        }
        break;
    }
    // The state stays as it was: such a failure neither counts as reaching the server nor starts
    // or ends an outage.
    case SyncOutcome::Failed:
        break;
    }
    return a;
}

NoticeText noticeText(Notice notice, qint64 conflicts, const QString& server, const AttentionState& state, bool persian)
{
    const QDateTime since = state.lastReached.isValid() ? state.lastReached : state.failingSince;
    // Times read back from the state file are in UTC, hence the conversion. With neither time
    // valid this is an empty string; only the unreachable notice uses it.
    const QString when = QLocale(persian ? QLocale::Persian : QLocale::English).toString(since.toLocalTime(), QLocale::ShortFormat);
    switch (notice) {
    case Notice::ConflictsKept:
        if (persian)
            return {QStringLiteral("دفترچه تلفن: %1 شماره دو بار نگه داشته شد").arg(QLocale(QLocale::Persian).toString(conflicts)),
                    QStringLiteral("این شماره‌ها هم در اینجا و هم در %1 تغییر کرده بودند؛ هر دو نسخه نگه داشته شد. "
                                   "نسخه‌ای را که نمی‌خواهید حذف کنید.")
                        .arg(server)};
        return {conflicts == 1 ? QStringLiteral("Phone book: 1 entry kept twice")
                               : QStringLiteral("Phone book: %1 entries kept twice").arg(conflicts),
                QStringLiteral("Changed both here and at %1 since the last sync, each is kept as two entries, one "
                               "as each side had it. Delete the one you do not want.")
                    .arg(server)};
    case Notice::PasswordRefused:
        if (persian)
            return {QStringLiteral("دفترچه تلفن: گذرواژه پذیرفته نشد"),
                    QStringLiteral("%1 گذرواژهٔ نگه‌داشته را نپذیرفت و دفترچه همگام نمی‌شود. یک بار در پایانه "
                                   "گذرواژهٔ تازه را بدهید: phonebook-db sync --store-password")
                        .arg(server)};
        return {QStringLiteral("Phone book: the password was refused"),
                QStringLiteral("%1 refused the password kept for it, and the phone book is not kept in step. Give the "
                               "new one once, in a terminal: phonebook-db sync --store-password")
                    .arg(server)};
    case Notice::UnreachableForADay:
        if (persian)
            return {QStringLiteral("دفترچه تلفن: سرور در دسترس نیست"),
                    QStringLiteral("از %1 تا کنون %2 پاسخ نداده است و دفترچه با گوشی همگام نیست.").arg(when, server)};
        // The places are numbered differently in the two languages: here %1 is the server and %2
        // the time, in the Persian text the reverse, so the arguments swap too.
        return {QStringLiteral("Phone book: the server cannot be reached"),
                QStringLiteral("%1 has not answered since %2; the phone book is not in step with it.").arg(server, when)};
    }
    // Each notice returns above; this is reached only by a value outside the enum.
    return {};
}

namespace {

QString statePath()
{
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME falls back to the home directory; a relative one would
    // move the file with the working directory.
    const QString home = QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(home + QStringLiteral("/phonebook/sync-attention"));
}

} // namespace

AttentionState readAttentionState()
{
    AttentionState s;
    QFile file(statePath());
    // The isFile() test comes first because opening something else, such as a named pipe, could
    // block.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return s;
    // Reads at most 4096 bytes, however large the file. Unknown keys are skipped, missing ones
    // keep their defaults, and a time that does not parse becomes invalid, which counts as not
    // known.
    for (const QString& line : QString::fromUtf8(file.read(4096)).split(u'\n')) {
        const QString key = line.section(u'=', 0, 0), value = line.section(u'=', 1);
        if (key == u"last-reached")
            s.lastReached = QDateTime::fromString(value, Qt::ISODate);
        else if (key == u"failing-since")
            s.failingSince = QDateTime::fromString(value, Qt::ISODate);
        else if (key == u"told-unreachable")
            s.toldUnreachable = value == u"1";
        else if (key == u"told-password")
            s.toldPassword = value == u"1";
    }
    return s;
}

void writeAttentionState(const AttentionState& s)
{
    const QString path = statePath();
    // An unchanged state is not written again, and a fresh state creates no file where there was
    // none.
    if (readAttentionState() == s)
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so an interrupted
    // write leaves the earlier state whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Qt::ISODate writes no offset for a local time, so a change of time zone would shift it when
    // read back; UTC carries its Z. An invalid time becomes empty text, which reads back as
    // invalid.
    const auto time = [](const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString(); };
    file.write(QStringLiteral("last-reached=%1\nfailing-since=%2\ntold-unreachable=%3\ntold-password=%4\n")
                   .arg(time(s.lastReached), time(s.failingSince), QLatin1String(s.toldUnreachable ? "1" : "0"),
                        QLatin1String(s.toldPassword ? "1" : "0"))
                   .toUtf8());
    file.commit();
}

} // namespace phonebook::tool
