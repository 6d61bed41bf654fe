// The sync's decisions, with no I/O: which rows are written here, which
// cards there, and what the bookkeeping records, in an order that a sync cut
// off after any action and run again completes without losing or doubling
// an entry. Each way an action can be met again is recognised: an entry here
// equal to a card's number and tied to nothing is taken for that number
// rather than added again; a card changed on both sides to the same is no
// conflict; a card this plan puts at a new place (a conflict's copy, a card
// sent again after it was deleted there, the part of a split card) is named
// after what it stands for, so a second attempt finds the first there and
// takes it.
//
// A card is one person: the entries tied to it share its first name, family
// name and address. One of those changed in one entry is a change of the
// card, and its other entries follow; only entries changed to different
// values split the card, each part keeping all the card's other properties.

#include "data/sync/Plan.h"

#include "data/sync/CardText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>
#include <optional>

namespace phonebook::sync {

Counts& Counts::operator+=(const Counts& o)
{
    sent += o.sent;
    received += o.received;
    deletedHere += o.deletedHere;
    deletedThere += o.deletedThere;
    conflicts += o.conflicts;
    splits += o.splits;
    unreadable += o.unreadable;
    return *this;
}

QByteArray fingerprintOf(const Entry& e)
{
    return fingerprint(e.num.toUtf8(), e.name.toUtf8(), e.family.toUtf8(), e.add.toUtf8());
}

bool sameSet(QList<Entry> a, QList<Entry> b)
{
    auto less = [](const Entry& x, const Entry& y) {
        return std::tie(x.num, x.name, x.family, x.add) < std::tie(y.num, y.name, y.family, y.add);
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

Tied tie(const QHash<QString, KnownCard>& known, const QHash<qint64, Row>& rows)
{
    Tied tied;
    QStringList hrefs = known.keys();
    std::sort(hrefs.begin(), hrefs.end());
    QList<KnownCard> cards;
    cards.reserve(hrefs.size());
    for (const QString& href : hrefs)
        cards << known.value(href);

    QSet<qint64> claimed;
    QList<QList<Here>> states(cards.size());
    QList<QList<bool>> found(cards.size());
    for (qsizetype c = 0; c < cards.size(); ++c) {
        for (const Link& l : cards[c].links) {
            const auto row = rows.constFind(l.entry);
            const bool same = row != rows.cend() && row->fp == l.fingerprint && !claimed.contains(l.entry);
            if (same)
                claimed.insert(l.entry);
            found[c] << same;
        }
    }
    QMultiHash<QByteArray, qint64> unclaimed;
    for (auto row = rows.cbegin(); row != rows.cend(); ++row)
        if (!claimed.contains(row.key()))
            unclaimed.insert(row->fp, row.key());
    // A row that moved is found by its fingerprint, but a row whose id is
    // that of another entry of the cards not found yet is that entry's, changed
    // here, unless that entry is found elsewhere too (two rows swapped).
    QHash<qint64, QByteArray> waiting; // row id -> the fingerprint of the entry not found under it
    QSet<qint64> moved;                // row ids whose entry was found under another
    for (qsizetype c = 0; c < cards.size(); ++c)
        for (qsizetype i = 0; i < cards[c].links.size(); ++i)
            if (!found[c][i])
                waiting.insert(cards[c].links[i].entry, cards[c].links[i].fingerprint);
    for (qsizetype c = 0; c < cards.size(); ++c) {
        for (qsizetype i = 0; i < cards[c].links.size(); ++i) {
            if (found[c][i])
                continue;
            const Link& l = cards[c].links[i];
            for (auto equal = unclaimed.find(l.fingerprint); equal != unclaimed.end() && equal.key() == l.fingerprint;
                 ++equal) {
                const auto owner = waiting.constFind(equal.value());
                if (equal.value() != l.entry && owner != waiting.cend() && !moved.contains(equal.value())
                    && !unclaimed.contains(owner.value()))
                    continue;
                moved.insert(l.entry);
                cards[c].links[i].entry = equal.value();
                claimed.insert(equal.value());
                unclaimed.erase(equal);
                found[c][i] = true;
                break;
            }
        }
    }
    for (qsizetype c = 0; c < cards.size(); ++c) {
        TiedCard card{cards[c], {}};
        for (qsizetype i = 0; i < card.card.links.size(); ++i) {
            Link& l = card.card.links[i];
            if (found[c][i]) {
                card.states << Here::Unchanged;
            } else if (rows.contains(l.entry) && !claimed.contains(l.entry)) {
                claimed.insert(l.entry);
                card.states << Here::Changed;
            } else {
                l.entry = kGone;
                card.states << Here::Deleted;
            }
        }
        tied.changedHere = tied.changedHere || card.changedHere();
        tied.cards.insert(card.card.href, card);
    }
    for (auto row = rows.cbegin(); row != rows.cend(); ++row)
        if (!claimed.contains(row.key()))
            tied.loose << row.key();
    std::sort(tied.loose.begin(), tied.loose.end());
    tied.changedHere = tied.changedHere || !tied.loose.isEmpty();
    return tied;
}

namespace {

QString nameFrom(const QString& seed)
{
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The UID a card at `href` was put with (its file name without ".vcf").
QString uidOf(const QString& href)
{
    QString name = QUrl::fromPercentEncoding(href.section(u'/', -1).toUtf8());
    if (name.endsWith(QStringLiteral(".vcf")))
        name.chop(4);
    return name;
}

struct Person {
    QString name, family, add;
    bool operator==(const Person&) const = default;
    QString key() const { return name + QChar(0) + family + QChar(0) + add; }
};

Person personOf(const Entry& e) { return {e.name, e.family, e.add}; }

// An entry with neither first nor family name is a number alone, no person
// that another entry could be the same as.
bool named(const Person& p) { return !p.name.isEmpty() || !p.family.isEmpty(); }

Entry withPerson(Entry e, const Person& p)
{
    e.name = p.name;
    e.family = p.family;
    e.add = p.add;
    return e;
}

// The entries of one card here, each with what it was when last in step.
struct Member {
    qint64 id;
    Entry now;
    std::optional<Entry> before; // nothing where the card as recorded cannot tell
    Here state;
};

// The entries of a card after its first name, family name and address are
// settled: a field changed to one value in any entry is taken by every
// entry; where a field was changed to different values, every entry stays
// as it is and the entries fall into groups of one person each (the card
// splits).
struct Settled {
    QList<QList<Member>> groups; // the first stays the card
    QList<Member> followed;      // entries given another entry's change (rows to update here)
};

Settled settle(QList<Member> members)
{
    Settled settled;
    const bool known = std::all_of(members.begin(), members.end(), [](const Member& m) { return m.before.has_value(); });
    QString Entry::*fields[] = {&Entry::name, &Entry::family, &Entry::add};
    QList<QStringList> changedTo(3);
    bool split = false;
    if (known) {
        for (int f = 0; f < 3; ++f) {
            for (const Member& m : members)
                if (m.now.*fields[f] != (*m.before).*fields[f] && !changedTo[f].contains(m.now.*fields[f]))
                    changedTo[f] << m.now.*fields[f];
            split = split || changedTo[f].size() > 1;
        }
    }
    // Changed to different people: each entry stays as it is, a part of the card each.
    if (known && !split) {
        QList<bool> follows(members.size(), false);
        for (int f = 0; f < 3; ++f) {
            QString Entry::*field = fields[f];
            const QStringList& values = changedTo[f];
            if (values.size() != 1)
                continue;
            for (qsizetype i = 0; i < members.size(); ++i) {
                if (members[i].now.*field != values.first()) {
                    members[i].now.*field = values.first();
                    follows[i] = true;
                }
            }
        }
        for (qsizetype i = 0; i < members.size(); ++i)
            if (follows[i])
                settled.followed << members[i];
    }
    // One group per person, in the card's TEL order; the group still holding
    // the person the card was stays the card.
    std::optional<Person> was;
    if (known && !members.isEmpty())
        was = personOf(*members.first().before);
    for (const Member& m : members) {
        auto group = std::find_if(settled.groups.begin(), settled.groups.end(), [&](const QList<Member>& g) {
            return personOf(g.first().now) == personOf(m.now);
        });
        if (group == settled.groups.end())
            settled.groups.append(QList<Member>{m});
        else
            group->append(m);
    }
    if (was) {
        const auto stays = std::find_if(settled.groups.begin(), settled.groups.end(),
                                        [&](const QList<Member>& g) { return personOf(g.first().now) == *was; });
        if (stays != settled.groups.end() && stays != settled.groups.begin())
            std::rotate(settled.groups.begin(), stays, stays + 1);
    }
    return settled;
}

class Planner {
public:
    Planner(const Tied& tied, const QHash<qint64, Row>& rows, const ThereChanges& there,
            const std::function<QString(const QString&)>& hrefFor, const QByteArray& revision, const QSet<QString>& only)
        : tied_(tied), rows_(rows), there_(there), hrefFor_(hrefFor), revision_(revision), only_(only)
    {
        for (qint64 id : tied.loose)
            loose_.insert(rows.value(id).fp, id);
        for (const platform::dav::Card& card : there.changed)
            occupied_.insert(card.href);
        for (const QString& href : tied.cards.keys())
            occupied_.insert(href);
    }

    Plan run();

private:
    // The card's place: the card there now, what it holds and which action writes it.
    struct Final {
        QString href;
        QByteArray etag;     // as the server has it
        QByteArray previous; // the card text the card is written from
        QByteArray donor;    // the card as last in step, where `previous` is the server's since
        QList<Slot> links;
        QList<CardEntry> entries;
        int action = -1; // the action that writes or records it, or none
    };

    bool considered(const QString& href) const { return only_.isEmpty() || only_.contains(href); }
    QList<Member> membersOf(const TiedCard& card) const;
    // The rows here for the entries of a card taken from there.
    void take(Action& action, const QList<Entry>& there, const QList<qint64>& ids);
    // Writes the members of a card (all of them of one person once settled)
    // as the card at `href` (over `etag`, or new where it is empty), each
    // further person as a new card named after it.
    void send(const QString& href, const QByteArray& etag, const QByteArray& previous, const QByteArray& donor,
              const QList<Member>& members, qint64 deletedThere, const QString& splitSeed, bool keepFinal);

    void removedThere(const TiedCard& card);
    void changedThere(const platform::dav::Card& card);
    void changedHere(const TiedCard& card);
    void addedHere();

    Action& add(Action action)
    {
        if (action.after < 0)
            action.after = after_;
        plan_.actions << std::move(action);
        return plan_.actions.last();
    }

    const Tied& tied_;
    const QHash<qint64, Row>& rows_;
    const ThereChanges& there_;
    const std::function<QString(const QString&)>& hrefFor_;
    const QByteArray revision_;
    const QSet<QString>& only_;
    Plan plan_;
    int after_ = -1; // the action the actions added now wait for
    QMultiHash<QByteArray, qint64> loose_;
    QSet<QString> occupied_;       // hrefs there or recorded
    QSet<QString> newPlaces_;      // where this plan puts new cards
    std::map<QString, Final> finals_; // the cards that stay there, by href
};

QList<Member> Planner::membersOf(const TiedCard& card) const
{
    const std::optional<QList<Entry>> before = entriesOfCard(card.card.data);
    const bool told = before && before->size() == card.card.links.size();
    QList<Member> members;
    for (qsizetype i = 0; i < card.card.links.size(); ++i) {
        if (card.states[i] == Here::Deleted)
            continue;
        const qint64 id = card.card.links[i].entry;
        members << Member{id, rows_.value(id).entry, told ? std::optional<Entry>((*before)[i]) : std::nullopt,
                          card.states[i]};
    }
    return members;
}

void Planner::take(Action& action, const QList<Entry>& there, const QList<qint64>& ids)
{
    QList<qint64> left = ids;
    QList<std::optional<Slot>> tels(there.size());
    // A row of the card already holding the entry; then a row added here equal to it.
    for (qsizetype i = 0; i < there.size(); ++i) {
        const auto same = std::find_if(left.begin(), left.end(),
                                       [&](qint64 id) { return rows_.value(id).entry == there[i]; });
        if (same != left.end()) {
            tels[i] = Slot{*same};
            left.erase(same);
        }
    }
    for (qsizetype i = 0; i < there.size(); ++i) {
        if (tels[i])
            continue;
        const auto equal = loose_.find(fingerprintOf(there[i]));
        if (equal != loose_.end()) {
            tels[i] = Slot{equal.value()};
            loose_.erase(equal);
        }
    }
    // The card's rows left take the entries left, in order; the rest are new.
    int inserted = 0;
    for (qsizetype i = 0; i < there.size(); ++i) {
        if (tels[i])
            continue;
        if (!left.isEmpty()) {
            const qint64 id = left.takeFirst();
            action.rows << RowChange{RowChange::Op::Update, id, there[i]};
            ++action.counts.received;
            tels[i] = Slot{id};
        } else {
            action.rows << RowChange{RowChange::Op::Insert, 0, there[i]};
            ++action.counts.received;
            tels[i] = Slot{0, inserted++};
        }
    }
    for (qint64 id : left) {
        action.rows << RowChange{RowChange::Op::Delete, id, {}};
        ++action.counts.deletedHere;
    }
    for (const std::optional<Slot>& s : tels)
        action.links << *s;
}

void Planner::send(const QString& href, const QByteArray& etag, const QByteArray& previous, const QByteArray& donor,
                   const QList<Member>& members, qint64 deletedThere, const QString& splitSeed, bool keepFinal)
{
    const Settled settled = settle(members);
    // The entries that follow another's change are written here first: a
    // sync cut off after that finds them changed alike, not differently.
    Action follow;
    follow.href = href;
    follow.book = Action::Book::Leave;
    for (const Member& m : settled.followed) {
        follow.rows << RowChange{RowChange::Op::Update, m.id, m.now};
        ++follow.counts.received;
    }
    if (!follow.rows.isEmpty())
        add(follow);
    const bool split = settled.groups.size() > 1;
    // The parts first, each a new card: cut off before the card itself is
    // written, the next sync decides the same and finds them there.
    for (qsizetype g = 1; g < settled.groups.size(); ++g) {
        const QString uid = QStringLiteral("split-") + nameFrom(splitSeed + QChar(0) + personOf(settled.groups[g].first().now).key());
        Action part;
        part.href = hrefFor_(uid);
        part.there = Action::There::PutNew;
        QList<CardEntry> entries;
        for (const Member& m : settled.groups[g]) {
            entries << CardEntry{m.now, m.before ? m.before->num : QString()};
            part.links << Slot{m.id};
            part.counts.sent += m.state == Here::Changed;
        }
        part.data = withUid(cardOf(entries, previous, uid, donor, revision_), uid);
        newPlaces_.insert(part.href);
        add(part);
    }
    Action card;
    card.href = href;
    card.etag = etag;
    card.there = etag.isEmpty() ? Action::There::PutNew : Action::There::Put;
    card.counts.deletedThere = deletedThere;
    card.counts.splits = split ? 1 : 0;
    QList<CardEntry> entries;
    for (const Member& m : settled.groups.value(0)) {
        entries << CardEntry{m.now, m.before ? m.before->num : QString()};
        card.links << Slot{m.id};
        card.counts.sent += m.state == Here::Changed;
    }
    const QString uid = uidOf(href);
    card.data = cardOf(entries, previous, uid, donor, revision_);
    if (etag.isEmpty()) {
        card.data = withUid(card.data, uid); // a new place: a card of its own
        newPlaces_.insert(href);
    }
    add(card);
    if (keepFinal)
        finals_[href] = Final{href, etag, previous, donor, card.links, entries, int(plan_.actions.size() - 1)};
}

// A card gone there: its entries go here too, unless one was changed here;
// then the changed ones are sent again as a card of their own.
void Planner::removedThere(const TiedCard& card)
{
    Action gone;
    gone.href = card.card.href;
    gone.book = Action::Book::Leave;
    QList<Member> changed;
    for (const Member& m : membersOf(card)) {
        if (m.state == Here::Unchanged) {
            gone.rows << RowChange{RowChange::Op::Delete, m.id, {}};
            ++gone.counts.deletedHere;
        } else {
            changed << m;
        }
    }
    if (!gone.rows.isEmpty())
        add(gone);
    // Its place is named after the card it was and what is sent, so sending
    // it again finds it, and another phone book sending its own entries of
    // that card again does not meet it. What is sent is the entries as
    // settled: an attempt cut off after the entries that follow another's
    // change were written here reads them changed, and must name the same place.
    if (!changed.isEmpty()) {
        QString seed = card.card.href;
        for (const QList<Member>& group : settle(changed).groups)
            for (const Member& m : group)
                seed += u':' + QString::fromLatin1(fingerprintOf(m.now).toHex());
        send(hrefFor_(QStringLiteral("again-") + nameFrom(seed)), QByteArray(), card.card.data, {}, changed, 0,
             card.card.href, false);
    }
    Action forget;
    forget.href = card.card.href;
    forget.book = Action::Book::Forget;
    add(forget);
}

void Planner::changedThere(const platform::dav::Card& there)
{
    const std::optional<QList<Entry>> read = entriesOfCard(there.data);
    if (!read) {
        // Left as it is on both sides, and looked at again next time.
        ++plan_.counts.unreadable;
        return;
    }
    const auto known = tied_.cards.constFind(there.href);
    QList<qint64> ids;
    QList<Member> members;
    if (known != tied_.cards.cend()) {
        members = membersOf(*known);
        for (const Member& m : members)
            ids << m.id;
    }
    const bool changedHere = known != tied_.cards.cend() && known->changedHere() && !members.isEmpty();
    // Alike on both sides: the server's version holds what is here, and
    // besides only entries added here (as an attempt cut off after its write wrote them).
    QList<Entry> current;
    for (const Member& m : members)
        current << m.now;
    QMultiHash<QByteArray, qint64> free = loose_;
    QList<Entry> rest = *read;
    for (const Entry& e : current)
        rest.removeOne(e);
    for (const Entry& e : rest) {
        const auto equal = free.find(fingerprintOf(e));
        if (equal != free.end()) {
            current << e;
            free.erase(equal);
        }
    }
    if (!changedHere || sameSet(current, *read)) {
        // Taken here (or made alike on both sides already).
        Action action;
        action.href = there.href;
        action.etag = there.etag;
        action.data = there.data;
        take(action, *read, ids);
        add(action);
        QList<CardEntry> entries;
        for (const Entry& e : *read)
            entries << CardEntry{e, e.num};
        finals_[there.href] = Final{there.href, there.etag, there.data, {}, action.links, entries,
                                    int(plan_.actions.size() - 1)};
        return;
    }
    // Changed on both sides, differently: the server's version becomes
    // entries here and a card of its own there; ours is written over the card.
    const QString copyUid = QStringLiteral("conflict-") + nameFrom(there.href + QString::fromUtf8(there.etag));
    const QString copy = hrefFor_(copyUid);
    Action conflict;
    conflict.href = copy;
    conflict.counts.conflicts = 1;
    if (!tied_.cards.contains(copy)) {
        conflict.there = Action::There::PutNew;
        conflict.data = withUid(there.data, copyUid);
        take(conflict, *read, {});
        conflict.counts.received = 0;
        for (const RowChange& r : conflict.rows)
            conflict.counts.received += r.op == RowChange::Op::Insert;
        newPlaces_.insert(copy);
    } else {
        conflict.book = Action::Book::Leave;
    }
    add(conflict);
    qint64 deleted = 0;
    for (Here s : known->states)
        deleted += s == Here::Deleted;
    // Ours only once theirs is a card of its own: else it waits for the next sync.
    after_ = int(plan_.actions.size() - 1);
    send(there.href, there.etag, there.data, known->card.data, members, deleted,
         there.href + QString::fromUtf8(there.etag), true);
    after_ = -1;
}

// A card not changed there whose entries changed here.
void Planner::changedHere(const TiedCard& card)
{
    const QList<Member> members = membersOf(card);
    qint64 deleted = 0;
    for (Here s : card.states)
        deleted += s == Here::Deleted;
    if (members.isEmpty()) {
        Action remove;
        remove.href = card.card.href;
        remove.etag = card.card.etag;
        remove.there = Action::There::Remove;
        remove.book = Action::Book::Forget;
        remove.counts.deletedThere = deleted;
        add(remove);
        return;
    }
    send(card.card.href, card.card.etag, card.card.data, {}, members, deleted,
         card.card.href + QString::fromUtf8(card.card.etag), true);
}

// Entries added here: a number of a person a card there already is joins
// that card; entries of one person new on both sides become one card.
void Planner::addedHere()
{
    QList<qint64> added = loose_.values();
    std::sort(added.begin(), added.end());
    // A card's person -> its href, the first among the cards that stay.
    QHash<QString, QString> cardFor;
    for (const auto& [href, final] : finals_)
        if (!final.entries.isEmpty() && named(personOf(final.entries.first().entry))
            && !cardFor.contains(personOf(final.entries.first().entry).key()))
            cardFor.insert(personOf(final.entries.first().entry).key(), href);
    QList<QList<qint64>> groups;
    QHash<QString, qsizetype> groupOf;
    for (qint64 id : added) {
        const Entry& e = rows_.value(id).entry;
        const Person p = personOf(e);
        if (named(p) && cardFor.contains(p.key())) {
            Final& final = finals_[cardFor.value(p.key())];
            final.entries << CardEntry{e, QString()};
            final.links << Slot{id};
            Action* writer = final.action >= 0 ? &plan_.actions[final.action] : nullptr;
            if (!writer) {
                Action put;
                put.href = final.href;
                put.etag = final.etag;
                put.there = Action::There::Put;
                add(put);
                final.action = int(plan_.actions.size() - 1);
                writer = &plan_.actions.last();
            } else if (writer->there == Action::There::Keep) {
                writer->there = Action::There::Put; // over the card as the server has it
            }
            writer->links = final.links;
            writer->data = cardOf(final.entries, final.previous, uidOf(final.href), final.donor, revision_);
            ++writer->counts.sent;
            continue;
        }
        if (named(p) && groupOf.contains(p.key())) {
            groups[groupOf.value(p.key())] << id;
            continue;
        }
        if (named(p))
            groupOf.insert(p.key(), groups.size());
        groups << QList<qint64>{id};
    }
    for (const QList<qint64>& group : groups) {
        // Named after what it holds, in a place no card there takes: an
        // attempt cut off after the card was put finds it there, with the
        // same entries, and takes it.
        QString seed;
        QList<CardEntry> entries;
        Action card;
        for (qint64 id : group) {
            seed += QString::fromLatin1(rows_.value(id).fp.toHex());
            entries << CardEntry{rows_.value(id).entry, QString()};
            card.links << Slot{id};
        }
        QString uid;
        for (int n = 0;; ++n) {
            uid = nameFrom(QStringLiteral("new:%1:%2").arg(seed).arg(n));
            card.href = hrefFor_(uid);
            if (!occupied_.contains(card.href) && !newPlaces_.contains(card.href))
                break;
        }
        card.there = Action::There::PutNew;
        card.data = cardOf(entries, QByteArray(), uid);
        card.counts.sent = group.size();
        newPlaces_.insert(card.href);
        add(card);
    }
}

Plan Planner::run()
{
    for (const QString& href : there_.removed) {
        const auto card = tied_.cards.constFind(href);
        if (card != tied_.cards.cend() && considered(href))
            removedThere(*card);
    }
    QSet<QString> touched;
    for (const QString& href : there_.removed)
        touched.insert(href);
    // The cards new there that are the places this plan puts cards at come
    // from an attempt cut off: the action that puts them takes them.
    QList<const platform::dav::Card*> fresh;
    for (const platform::dav::Card& card : there_.changed) {
        touched.insert(card.href);
        if (!considered(card.href))
            continue;
        if (tied_.cards.contains(card.href))
            changedThere(card);
        else
            fresh << &card;
    }
    QStringList hrefs = tied_.cards.keys();
    std::sort(hrefs.begin(), hrefs.end());
    for (const QString& href : hrefs) {
        if (touched.contains(href) || !considered(href))
            continue;
        const TiedCard& card = tied_.cards[href];
        if (card.changedHere()) {
            changedHere(card);
        } else {
            QList<CardEntry> entries;
            for (const Link& l : card.card.links)
                entries << CardEntry{rows_.value(l.entry).entry, rows_.value(l.entry).entry.num};
            finals_[href] = Final{href, card.card.etag, card.card.data, {}, {}, entries, -1};
            for (const Link& l : card.card.links)
                finals_[href].links << Slot{l.entry};
        }
    }
    // New there: taken here, unless this plan puts a card at that place.
    for (const platform::dav::Card* card : fresh) {
        if (newPlaces_.contains(card->href)) {
            if (!entriesOfCard(card->data))
                ++plan_.counts.unreadable;
            continue;
        }
        changedThere(*card);
    }
    if (only_.isEmpty())
        addedHere();
    return plan_;
}

} // namespace

Plan makePlan(const Tied& tied, const QHash<qint64, Row>& rows, const ThereChanges& there,
              const std::function<QString(const QString& uid)>& hrefFor, const QByteArray& revision,
              const QSet<QString>& only)
{
    return Planner(tied, rows, there, hrefFor, revision, only).run();
}

} // namespace phonebook::sync
