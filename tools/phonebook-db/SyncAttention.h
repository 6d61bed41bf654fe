#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace phonebook::tool {

// When a sync that runs by itself (the sync units) needs the person: a
// conflict kept as two entries, a password the server refused, the server not
// reached for a day. Each is told once, in one desktop notification; all else
// only goes to the journal. The decision is made here without I/O, from what
// the sync came to and what was told before.

enum class SyncOutcome {
    InStep,          // the sync was done (conflicts: how many it kept as two entries)
    PasswordRefused, // the server answered 401 to the password it was given
    Unreachable,     // no answer from the server
    Failed,          // anything else: said in the journal, not worth waking anyone for
};

enum class Notice { ConflictsKept, PasswordRefused, UnreachableForADay };

// What is remembered between syncs.
struct AttentionState {
    QDateTime lastReached;     // when the server last answered (invalid: not yet, or the first failure)
    QDateTime failingSince;    // when it first did not, since it last answered
    bool toldUnreachable = false;
    bool toldPassword = false;

    bool operator==(const AttentionState&) const = default;
    AttentionState withReached(const QDateTime& t) const { AttentionState s = *this; s.lastReached = t; return s; }
};

struct Attention {
    std::optional<Notice> notice;
    AttentionState next;
};

constexpr qint64 kUnreachableSecs = 24 * 60 * 60;

Attention decide(SyncOutcome outcome, qint64 conflicts, const QDateTime& now, const AttentionState& before);

// The notification's text: English, or Persian under a Persian locale.
struct NoticeText {
    QString summary;
    QString body;
};
NoticeText noticeText(Notice notice, qint64 conflicts, const QString& server, const AttentionState& state, bool persian);

// The state, in $XDG_STATE_HOME/phonebook/sync-attention (~/.local/state
// unless XDG_STATE_HOME is an absolute path). A file missing or unreadable
// is a fresh state; writing is best effort (a sync is not failed for it).
AttentionState readAttentionState();
void writeAttentionState(const AttentionState& state);

} // namespace phonebook::tool
