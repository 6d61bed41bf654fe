// Two-way sync of the phone book with a CardDAV address book.
//
// Each card gives one entry per TEL, tied to it in the bookkeeping
// (SyncBook) by row id and the fingerprint of the entry's four fields as
// last in step. A sync reads what changed on the server (sync-collection, or
// the listing's ETags) and fetches those cards, reads what changed here (row
// ids and fingerprints), then decides (makePlan in Plan.cpp, no I/O) and
// acts: each action writes rows here, at most one card there, and records
// the card once both sides hold it. A write the server refuses because the
// card changed meanwhile (412) is decided again for that card alone, with
// the card as the server has it now. The sync token is recorded only at the
// end; a sync cut off anywhere is completed by the next one (Plan.cpp says how).
//
// A sync with nothing changed on either side reads no more than it must: the
// server's ctag (or sync token) equal to the one recorded tells nothing
// changed there, and a digest of the table equal to the one recorded when the
// table was last found in step with the cards tells nothing changed here;
// the cards recorded are read only when one of the two differs.

#include "data/sync/Sync.h"

#include "data/PhoneBookFile.h"
#include "data/operations/ContactsTable.h"
#include "data/sync/CardText.h"
#include "data/sync/DavAddressBook.h"
#include "data/sync/Plan.h"
#include "data/sync/SyncBook.h"
#include "platform/Error.h"
#include "platform/dav/CardDavClient.h"
#include "platform/db/TableFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <limits>

namespace phonebook::sync {

using platform::dav::CardDavClient;

QString SyncReport::summary() const
{
    QString line = QStringLiteral("sync%1: %2 sent, %3 received, %4 deleted here, %5 deleted there")
                       .arg(dryRun ? QStringLiteral(" (dry run, nothing changed)") : QString())
                       .arg(counted(sent, QStringLiteral("entry"), QStringLiteral("entries")))
                       .arg(received)
                       .arg(deletedHere)
                       .arg(deletedThere);
    if (conflicts > 0)
        line += QStringLiteral(", %1 kept as two entries")
                    .arg(counted(conflicts, QStringLiteral("conflict"), QStringLiteral("conflicts")));
    if (splits > 0)
        line += QStringLiteral(", %1 split").arg(counted(splits, QStringLiteral("card"), QStringLiteral("cards")));
    if (unreadable > 0)
        line += QStringLiteral("; %1 not readable as vCard, left as they are")
                    .arg(counted(unreadable, QStringLiteral("card"), QStringLiteral("cards")));
    return line;
}

namespace {

constexpr int kFetchBatch = 500;
constexpr qsizetype kDigestChunk = 64 * 1024;

// A digest of the table's rows in row id order: each row id, then each of the
// four fields' length and bytes as stored. Equal digests, equal tables.
class TableDigest {
public:
    void add(qint64 id, const QByteArrayView (&fields)[4])
    {
        append(quint64(id), 8);
        for (const QByteArrayView& field : fields) {
            append(quint64(field.size()), 4); // SQLite keeps no value of 2 GB or more
            buffer_.append(field.data(), field.size());
        }
        if (buffer_.size() >= kDigestChunk) {
            hash_.addData(buffer_);
            buffer_.clear();
        }
    }
    QByteArray result()
    {
        hash_.addData(buffer_);
        buffer_.clear();
        return hash_.result();
    }

private:
    void append(quint64 n, int size)
    {
        char bytes[8];
        for (int i = 0; i < size; ++i)
            bytes[i] = char(n >> (8 * i));
        buffer_.append(bytes, size);
    }

    // BLAKE2b: Qt's runs several times faster than its SHA-256.
    QCryptographicHash hash_{QCryptographicHash::Blake2b_256};
    QByteArray buffer_;
};

QByteArrayView bytesOf(const SQLite::Column& column)
{
    return QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes());
}

class Engine {
public:
    Engine(const QString& tablePath, AddressBook& there, const SyncOptions& options)
        : table_(contacts::openForWriting(tablePath)),
          // A dry run leaves no bookkeeping behind where there was none.
          book_(options.dryRun && !QFileInfo::exists(SyncBook::pathFor(tablePath)) ? QStringLiteral(":memory:")
                                                                                   : SyncBook::pathFor(tablePath)),
          there_(there),
          options_(options)
    {
        report_.dryRun = options.dryRun;
    }

    SyncReport run();

private:
    void checkUrl();
    std::string rowsQuery() const;
    // Reads every row into rows_ and returns the table's digest.
    QByteArray readTable();
    // The table's digest, read from the file, or made from rows_ as this
    // sync left them.
    QByteArray tableSummary() const;
    QByteArray summaryOfRows() const;
    // Every entry tied to a card holding what was in step, and nothing else:
    // the fingerprints of the rows and those recorded for the cards' numbers
    // are the same (the next sync finds each again, by row id or fingerprint).
    bool inStep() const;
    // What changed there since the bookkeeping: the listing, then the cards
    // it names fetched. `token` becomes the token to go on from.
    ThereChanges readThere(const CollectionState& state, bool unchangedThere, const QString& knownToken, QString& token);

    void count(const Counts& counts);
    // Does the actions in order, those that write nothing there together.
    void apply(const QList<Action>& actions, bool again);
    void writeRows(const Action& action, QList<qint64>& inserted);
    void record(const Action& action, const QByteArray& etag, const QByteArray& data, const QList<qint64>& inserted);
    // The write there of one action; false when it was not done.
    bool writeThere(const Action& action, QByteArray& etag, QByteArray& data, bool again);
    // The card at `href` changed there between our read and our write: decided again for it alone.
    void decideAgain(const QString& href);
    // The ETag of a new card put; nothing when its place holds another card.
    std::optional<QByteArray> putOnce(const QString& href, const QByteArray& data, QByteArray* stored);
    QString hrefFor(const QString& uid) const { return there_.hrefFor(uid); }

    void begin();
    void commit();
    std::string column(const QString& field) const;

    contacts::ContactsTable table_;
    SyncBook book_;
    AddressBook& there_;
    SyncOptions options_;
    SyncReport report_;
    QHash<qint64, Row> rows_;
    bool incomplete_ = false;
    bool wroteThere_ = false;
    // The REV of the cards this sync writes (where a card has one): now, in UTC.
    const QByteArray revision_ = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
};

void Engine::checkUrl()
{
    const QString url = there_.url();
    const QString known = book_.url();
    if (known.isEmpty()) {
        if (!options_.dryRun)
            book_.setUrl(url);
    } else if (known != url) {
        throw platform::Error(QStringLiteral("%1 keeps this table in step with %2, not %3; to start over with the new "
                                             "address book, move that file away")
                                  .arg(SyncBook::pathFor(table_.path), known, url));
    }
}

std::string Engine::column(const QString& field) const
{
    return platform::db::quoteIdentifier(table_.columnNamed(field)).toStdString();
}

std::string Engine::rowsQuery() const
{
    return "SELECT rowid, " + table_.quotedFields + " FROM " + table_.quotedTable + " ORDER BY rowid";
}

QByteArray Engine::readTable()
{
    SQLite::Statement rows(*table_.db, rowsQuery());
    TableDigest digest;
    while (rows.executeStep()) {
        const qint64 id = rows.getColumn(0).getInt64();
        const QByteArrayView raw[4] = {bytesOf(rows.getColumn(1)), bytesOf(rows.getColumn(2)),
                                       bytesOf(rows.getColumn(3)), bytesOf(rows.getColumn(4))};
        digest.add(id, raw);
        rows_.insert(id, Row{Entry{QString::fromUtf8(raw[0]), QString::fromUtf8(raw[1]), QString::fromUtf8(raw[2]),
                                   QString::fromUtf8(raw[3])},
                             fingerprint(raw[0].toByteArray(), raw[1].toByteArray(), raw[2].toByteArray(),
                                         raw[3].toByteArray())});
    }
    return digest.result();
}

QByteArray Engine::tableSummary() const
{
    // Straight from SQLite's C interface: this is all a sync with nothing
    // changed reads, row by row.
    sqlite3* const db = table_.db->getHandle();
    const std::string query = rowsQuery();
    sqlite3_stmt* prepared = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, query.c_str(), int(query.size()), &prepared, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared, sqlite3_finalize);
    auto field = [prepared](int i) {
        const void* data = sqlite3_column_blob(prepared, i);
        return QByteArrayView(static_cast<const char*>(data), sqlite3_column_bytes(prepared, i));
    };
    TableDigest digest;
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        const QByteArrayView raw[4] = {field(1), field(2), field(3), field(4)};
        digest.add(sqlite3_column_int64(prepared, 0), raw);
    }
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db, rc);
    return digest.result();
}

// The rows as this sync read and wrote them, each field as it was written
// (UTF-8); a field read that was not valid UTF-8 makes a digest the file's
// never equals, which costs the next sync its shortcut and nothing else.
QByteArray Engine::summaryOfRows() const
{
    QList<qint64> ids = rows_.keys();
    std::sort(ids.begin(), ids.end());
    TableDigest digest;
    for (qint64 id : ids) {
        const Entry& e = rows_.constFind(id)->entry;
        const QByteArray utf8[4] = {e.num.toUtf8(), e.name.toUtf8(), e.family.toUtf8(), e.add.toUtf8()};
        const QByteArrayView raw[4] = {utf8[0], utf8[1], utf8[2], utf8[3]};
        digest.add(id, raw);
    }
    return digest.result();
}

bool Engine::inStep() const
{
    QList<QByteArray> here, there;
    here.reserve(rows_.size());
    for (const Row& row : rows_)
        here << row.fp;
    for (const KnownCard& card : book_.cards())
        for (const Link& l : card.links)
            there << l.fingerprint;
    if (here.size() != there.size())
        return false;
    std::sort(here.begin(), here.end());
    std::sort(there.begin(), there.end());
    return here == there;
}

void Engine::begin()
{
    table_.db->exec("BEGIN IMMEDIATE");
}

void Engine::commit()
{
    table_.db->exec("COMMIT");
}

void Engine::count(const Counts& c)
{
    report_.sent += c.sent;
    report_.received += c.received;
    report_.deletedHere += c.deletedHere;
    report_.deletedThere += c.deletedThere;
    report_.conflicts += c.conflicts;
    report_.splits += c.splits;
    report_.unreadable += c.unreadable;
    // A card not readable is looked at again next time: what was read of
    // the server is not recorded.
    if (c.unreadable > 0)
        incomplete_ = true;
}

ThereChanges Engine::readThere(const CollectionState& state, bool unchangedThere, const QString& knownToken,
                                  QString& token)
{
    QList<Resource> changed;
    QStringList removed;
    if (!unchangedThere) {
        bool listed = !state.syncCollection;
        if (state.syncCollection) {
            try {
                const Changes changes = there_.changesSince(knownToken);
                changed = changes.changed;
                removed = changes.removed;
                token = changes.syncToken;
            } catch (const DavError& e) {
                if (e.kind() != DavError::Kind::InvalidSyncToken)
                    throw;
                listed = true;
            }
        }
        if (listed && state.syncCollection) {
            // The token was forgotten: every card, with a token to go on from.
            const Changes all = there_.changesSince(QString());
            changed = all.changed;
            token = all.syncToken;
        } else if (listed) {
            changed = there_.list();
        }
        if (listed) {
            QSet<QString> there;
            for (const Resource& r : changed)
                there.insert(r.href);
            for (const KnownCard& card : book_.cards())
                if (!there.contains(card.href))
                    removed << card.href;
        }
    }
    changed.removeIf([&](const Resource& r) {
        const auto known = book_.cards().constFind(r.href);
        return known != book_.cards().cend() && known->etag == r.etag;
    });
    removed.removeIf([&](const QString& href) { return !book_.cards().contains(href); });

    ThereChanges result;
    result.removed = removed;
    const qint64 total = removed.size() + changed.size();
    qint64 done = removed.size();
    for (qsizetype start = 0; start < changed.size(); start += kFetchBatch) {
        QStringList hrefs;
        for (qsizetype i = start; i < std::min(changed.size(), start + kFetchBatch); ++i)
            hrefs << changed[i].href;
        const QList<Card> cards = there_.fetch(hrefs);
        // A card listed but not delivered is fetched again next time (unless
        // the address book set it aside, and said why): what was read of the
        // server is not recorded.
        QSet<QString> delivered;
        for (const Card& card : cards)
            delivered.insert(card.href);
        for (const QString& href : hrefs)
            if (!delivered.contains(href) && !there_.setAside(href))
                incomplete_ = true;
        // A card without an ETag is compared by content: the same as
        // recorded, it did not change there.
        for (const Card& card : cards) {
            const auto known = book_.cards().constFind(card.href);
            if (card.etag != kAnyEtag || known == book_.cards().cend() || known->data != card.data)
                result.changed << card;
        }
        done += hrefs.size();
        if (options_.progress)
            options_.progress(done, total);
    }
    return result;
}

void Engine::writeRows(const Action& action, QList<qint64>& inserted)
{
    for (const RowChange& change : action.rows) {
        const QString* values[] = {&change.entry.num, &change.entry.name, &change.entry.family, &change.entry.add};
        switch (change.op) {
        case RowChange::Op::Insert: {
            SQLite::Statement insert(*table_.db, "INSERT INTO " + table_.quotedTable + " (" + table_.quotedFields
                                                     + ") VALUES (?, ?, ?, ?)");
            for (int i = 0; i < 4; ++i)
                insert.bind(i + 1, values[i]->toStdString());
            insert.exec();
            const qint64 id = table_.db->getLastInsertRowid();
            rows_.insert(id, Row{change.entry, fingerprintOf(change.entry)});
            inserted << id;
            break;
        }
        case RowChange::Op::Update: {
            SQLite::Statement update(*table_.db, "UPDATE " + table_.quotedTable + " SET " + column(kNum) + " = ?, "
                                                     + column(kName) + " = ?, " + column(kFamily) + " = ?, "
                                                     + column(kAdd) + " = ? WHERE rowid = ?");
            for (int i = 0; i < 4; ++i)
                update.bind(i + 1, values[i]->toStdString());
            update.bind(5, int64_t(change.id));
            update.exec();
            rows_[change.id] = Row{change.entry, fingerprintOf(change.entry)};
            break;
        }
        case RowChange::Op::Delete: {
            SQLite::Statement remove(*table_.db, "DELETE FROM " + table_.quotedTable + " WHERE rowid = ?");
            remove.bind(1, int64_t(change.id));
            remove.exec();
            rows_.remove(change.id);
            break;
        }
        }
    }
}

void Engine::record(const Action& action, const QByteArray& etag, const QByteArray& data,
                    const QList<qint64>& inserted)
{
    if (action.book == Action::Book::Forget) {
        book_.forgetCard(action.href);
        return;
    }
    if (action.book != Action::Book::Record)
        return;
    QList<Link> links;
    for (const Slot& s : action.links) {
        const qint64 id = s.inserted >= 0 ? inserted.value(s.inserted) : s.id;
        links << Link{id, rows_.value(id).fp};
    }
    book_.putCard({action.href, etag, data, links});
}

// A new card put, or found already there from an attempt cut off before it
// was recorded (If-None-Match fails): then the server's version is taken,
// if it holds the same entries. Any other card there (one a phone wrote
// over, one this program cannot read) is not ours: nothing is put, and the
// sync is not complete.
std::optional<QByteArray> Engine::putOnce(const QString& href, const QByteArray& data, QByteArray* stored)
{
    wroteThere_ = true;
    try {
        return there_.put(href, data, QByteArray());
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::PreconditionFailed)
            throw;
        const QList<Card> there = there_.fetch({href});
        if (there.isEmpty())
            throw;
        const std::optional<QList<Entry>> theirs = entriesOfCard(there.first().data);
        const std::optional<QList<Entry>> ours = entriesOfCard(data);
        if (!theirs || !ours || !sameSet(*theirs, *ours)) {
            incomplete_ = true;
            return std::nullopt;
        }
        *stored = there.first().data;
        return there.first().etag;
    }
}

bool Engine::writeThere(const Action& action, QByteArray& etag, QByteArray& data, bool again)
{
    try {
        switch (action.there) {
        case Action::There::Keep:
            return true;
        case Action::There::Put:
            wroteThere_ = true;
            etag = there_.put(action.href, data, action.etag);
            return true;
        case Action::There::PutNew:
            if (const std::optional<QByteArray> put = putOnce(action.href, data, &data)) {
                etag = *put;
                return true;
            }
            return false; // tied to no card now: the next sync sends them as new
        case Action::There::Remove:
            wroteThere_ = true;
            there_.remove(action.href, action.etag);
            return true;
        }
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::PreconditionFailed || action.there == Action::There::PutNew)
            throw;
        if (again)
            incomplete_ = true; // changed there once more: the next sync takes it up
        else
            decideAgain(action.href);
    }
    return false;
}

void Engine::decideAgain(const QString& href)
{
    ThereChanges there;
    const QList<Card> now = there_.fetch({href});
    if (!now.isEmpty())
        there.changed << now.first();
    else if (book_.cards().contains(href))
        there.removed << href;
    const Plan plan = makePlan(tie(book_.cards(), rows_), rows_, there, [this](const QString& uid) { return hrefFor(uid); },
                               revision_, {href});
    count(plan.counts);
    apply(plan.actions, true);
}

void Engine::apply(const QList<Action>& actions, bool again)
{
    QSet<qsizetype> done;
    for (qsizetype i = 0; i < actions.size();) {
        // Actions that write nothing there: their rows in one transaction, then their cards recorded in one.
        qsizetype end = i;
        while (end < actions.size() && actions[end].there == Action::There::Keep)
            ++end;
        if (end > i) {
            QList<QList<qint64>> inserted(end - i);
            begin();
            for (qsizetype a = i; a < end; ++a)
                writeRows(actions[a], inserted[a - i]);
            commit();
            book_.begin();
            for (qsizetype a = i; a < end; ++a)
                record(actions[a], actions[a].etag, actions[a].data, inserted[a - i]);
            book_.commit();
            for (qsizetype a = i; a < end; ++a) {
                count(actions[a].counts);
                done.insert(a);
            }
            i = end;
            continue;
        }
        const qsizetype index = i++;
        const Action& action = actions[index];
        if (action.after >= 0 && !done.contains(action.after))
            continue;
        // The write there first: rows added here before it, and the sync
        // cut off, would be rows tied to nothing, free to be taken for any
        // equal entry the next sync misses.
        QByteArray etag = action.etag, data = action.data;
        if (!writeThere(action, etag, data, again))
            continue;
        QList<qint64> inserted;
        if (!action.rows.isEmpty()) {
            begin();
            writeRows(action, inserted);
            commit();
        }
        record(action, etag, data, inserted);
        count(action.counts);
        done.insert(index);
    }
}

SyncReport Engine::run()
{
    // Whether anything changed there is told by the ctag recorded last time;
    // only a server that gives none is asked for its sync token as well
    // (Radicale reads every card for each of the two).
    const QByteArray knownCtag = book_.ctag();
    const QString knownToken = book_.syncToken();
    const QByteArray knownSummary = book_.tableSummary();
    const CollectionState state = there_.state(knownCtag.isEmpty() && !knownToken.isEmpty());
    checkUrl();
    // What changed there. The ctag is recorded only when the bookkeeping
    // held all the server had when it was read, so an equal one means
    // nothing changed there since.
    const bool unchangedThere = (!knownCtag.isEmpty() && state.ctag == knownCtag)
                                || (knownCtag.isEmpty() && !knownToken.isEmpty() && state.syncToken == knownToken);
    // Nothing changed here either: the table is as it was when last in step.
    if (unchangedThere && !knownSummary.isEmpty() && tableSummary() == knownSummary) {
        report_.requests = there_.requests();
        return report_;
    }
    const QByteArray summary = readTable();
    const Tied tied = tie(book_.cards(), rows_);
    for (const TiedCard& card : tied.cards)
        book_.retie(card.card); // entries found again under other row ids are recorded with the card's next change

    if (unchangedThere && !tied.changedHere) {
        // In step as the table stands (found again under other row ids,
        // perhaps): the next sync needs to read no more than its digest.
        if (!options_.dryRun && summary != knownSummary)
            book_.setTableSummary(summary);
        report_.requests = there_.requests();
        return report_;
    }
    QString token = unchangedThere ? knownToken : state.syncToken;
    const ThereChanges there = readThere(state, unchangedThere, knownToken, token);
    const Plan plan = makePlan(tied, rows_, there, [this](const QString& uid) { return hrefFor(uid); }, revision_);
    count(plan.counts);
    if (options_.dryRun) {
        for (const Action& action : plan.actions)
            count(action.counts);
        report_.requests = there_.requests();
        return report_;
    }
    apply(plan.actions, false);

    // The token and the ctag last: the next sync starts from them. After
    // our own writes the ctag is read again, then one more look (the changes
    // since the token, or without sync-collection the listing) must show
    // nothing but the cards as recorded: the look comes after the ctag, so it
    // vouches for everything the ctag stands for. A card someone else wrote
    // meanwhile shows in it, and then no ctag is kept, so the next sync looks.
    if (!incomplete_) {
        QByteArray ctag = state.ctag;
        if (state.syncCollection && !token.isEmpty()) {
            if (wroteThere_) {
                if (!ctag.isEmpty())
                    ctag = there_.state(false).ctag;
                const Changes after = there_.changesSince(token);
                const bool onlyOurs =
                    std::all_of(after.changed.begin(), after.changed.end(),
                                [&](const Resource& r) { return book_.cards().value(r.href).etag == r.etag; })
                    && std::none_of(after.removed.begin(), after.removed.end(),
                                    [&](const QString& h) { return book_.cards().contains(h); });
                if (onlyOurs)
                    token = after.syncToken;
                else
                    ctag.clear(); // someone else wrote meanwhile: the next sync looks
            }
            book_.setSyncToken(token, ctag, inStep() ? summaryOfRows() : QByteArray());
        } else {
            if (wroteThere_) {
                ctag = there_.state(false).ctag;
                const QList<Resource> after = there_.list();
                const bool onlyOurs = after.size() == book_.cards().size()
                                      && std::all_of(after.begin(), after.end(), [&](const Resource& r) {
                                             const auto known = book_.cards().constFind(r.href);
                                             return known != book_.cards().cend() && known->etag == r.etag;
                                         });
                if (!onlyOurs)
                    ctag.clear();
            }
            book_.setSyncToken(QString(), ctag, inStep() ? summaryOfRows() : QByteArray());
        }
    }
    report_.requests = there_.requests();
    return report_;
}

} // namespace

SyncReport syncTable(const QString& tablePath, AddressBook& there, const SyncOptions& options)
{
    try {
        Engine engine(tablePath, there, options);
        return engine.run();
    } catch (const SQLite::Exception& e) {
        throw platform::Error(QStringLiteral("%1: %2").arg(platform::db::describeFile(tablePath), QString::fromUtf8(e.what())));
    }
}

SyncReport syncTable(const QString& tablePath, CardDavClient& client, const SyncOptions& options)
{
    DavAddressBook there(client);
    return syncTable(tablePath, there, options);
}

} // namespace phonebook::sync
