#pragma once

#include "data/formats/Contact.h"
#include "data/sync/SyncBook.h"
#include "platform/dav/CardDavClient.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

namespace phonebook::sync {

using contacts::Entry;

// An entry of the table as the sync read it, with its fingerprint.
struct Row {
    Entry entry;
    QByteArray fp;
};

// The row id of an entry deleted here; SQLite never gives it.
constexpr qint64 kGone = std::numeric_limits<qint64>::min();

enum class Here { Unchanged, Changed, Deleted };

// A card recorded in the bookkeeping, each of its TELs tied to the row that
// holds its entry now, and what became of that entry here since.
struct TiedCard {
    KnownCard card; // links[i].entry: the row now, or kGone
    QList<Here> states;
    bool changedHere() const { return states.contains(Here::Changed) || states.contains(Here::Deleted); }
};

// The table's rows tied to the cards recorded: by row id where the row holds
// what was in step, then an equal row under another row id (a tool that
// rebuilt the table), then the row id alone (changed here). What is left of
// the cards' entries was deleted here; rows tied to nothing were added here.
struct Tied {
    QHash<QString, TiedCard> cards;
    QList<qint64> loose; // rows tied to no card, in row id order
    bool changedHere = false;
};
Tied tie(const QHash<QString, KnownCard>& known, const QHash<qint64, Row>& rows);

// What the sync did, in entries (the same whatever the server).
struct Counts {
    qint64 sent = 0;         // entries written there, new or changed here
    qint64 received = 0;     // entries added or changed here
    qint64 deletedHere = 0;  // entries deleted here
    qint64 deletedThere = 0; // entries deleted here whose number went there
    qint64 conflicts = 0;    // cards changed on both sides, kept as two
    qint64 splits = 0;       // cards whose entries became different people
    qint64 unreadable = 0;   // cards there not readable as vCard, left as they are
    Counts& operator+=(const Counts& o);
};

// Where one TEL's entry is: a row of the table, or the `inserted`-th row an
// action inserts.
struct Slot {
    qint64 id = 0;
    int inserted = -1;
};

struct RowChange {
    enum class Op { Insert, Update, Delete };
    Op op = Op::Insert;
    qint64 id = 0; // Update, Delete
    Entry entry;   // Insert, Update
};

// One step of a sync: at most one write there, then rows written here (in
// one transaction), then what the bookkeeping records of the card. An action
// is done, and counted, once all three are.
struct Action {
    enum class There {
        Keep,   // nothing written there; `etag` and `data` are the card as the server has it
        Put,    // `data` written over the card with ETag `etag`
        PutNew, // `data` written where no card is (or found there from an attempt cut off)
        Remove, // the card with ETag `etag` deleted
    };
    enum class Book { Record, Forget, Leave };

    QString href;
    QList<RowChange> rows;
    There there = There::Keep;
    QByteArray etag;
    QByteArray data;
    Book book = Book::Record;
    QList<Slot> links; // for Record: the card's TELs' entries, in its TEL order
    Counts counts;
    int after = -1; // an action of the same plan that must have been done, or it is left
};

struct Plan {
    QList<Action> actions;
    Counts counts; // what is so whatever the actions do (cards set aside)
};

// What the server holds that differs from the bookkeeping, as read for this sync.
struct ThereChanges {
    QList<platform::dav::Card> changed; // added or changed there, as fetched
    QStringList removed;                // hrefs of cards recorded and gone there
};

// Decides a sync: from the entries here tied to the cards recorded, the rows
// and what changed there, the list of actions that bring both sides into
// step, in the order they are to be done. No I/O: `hrefFor` names a new
// card's place from its UID; `revision` is the REV a card written gets
// where it has one (empty: left as it is). With `only` given, decides for
// those cards alone and leaves the entries added here (the sync decides
// again for a card the server changed between its read and its write).
Plan makePlan(const Tied& tied, const QHash<qint64, Row>& rows, const ThereChanges& there,
              const std::function<QString(const QString& uid)>& hrefFor, const QByteArray& revision,
              const QSet<QString>& only = {});

// The fingerprint of an entry's four fields.
QByteArray fingerprintOf(const Entry& e);
// Equal entries, in any order.
bool sameSet(QList<Entry> a, QList<Entry> b);

} // namespace phonebook::sync
