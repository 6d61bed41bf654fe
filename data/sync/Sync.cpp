// Two-way sync of the phone book with a CardDAV address book.
//
// Each card gives one entry per TEL, tied to it in the bookkeeping
// (SyncBook) by row id and the fingerprint of the entry's four fields as
// last in step. A sync reads what changed on the server (sync-collection, or
// the listing's ETags), what changed here (row ids and fingerprints), and
// then works in four steps: cards deleted there, cards added or changed
// there, entries changed or deleted here, entries added here.
//
// It is resumable without a journal, because every step can be recognised
// when it is met again: an entry here equal in all four fields to a card's
// number that is tied to nothing is taken for that number rather than added
// again; a card changed on both sides to the same is no conflict; the copy a
// conflict makes and the card a deleted-there entry is sent again as get
// names made from what they stand for, so a second attempt finds the first.
// The bookkeeping records each change once it is on both sides, and the
// sync token only at the end.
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
#include "data/sync/SyncBook.h"
#include "platform/Error.h"
#include "platform/dav/CardDavClient.h"
#include "platform/db/TableFile.h"

#include <QCryptographicHash>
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
using platform::dav::DavError;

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
    if (unreadable > 0)
        line += QStringLiteral("; %1 not readable as vCard, left as they are")
                    .arg(counted(unreadable, QStringLiteral("card"), QStringLiteral("cards")));
    return line;
}

namespace {

constexpr int kFetchBatch = 500;
constexpr qsizetype kDigestChunk = 64 * 1024;
// The row id of an entry deleted here; SQLite never gives it.
constexpr qint64 kGone = std::numeric_limits<qint64>::min();

QByteArray fingerprintOf(const Entry& e)
{
    return fingerprint(e.num.toUtf8(), e.name.toUtf8(), e.family.toUtf8(), e.add.toUtf8());
}

QString nameFrom(const QString& seed)
{
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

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

bool sameSet(QList<Entry> a, QList<Entry> b)
{
    auto less = [](const Entry& x, const Entry& y) {
        return std::tie(x.num, x.name, x.family, x.add) < std::tie(y.num, y.name, y.family, y.add);
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

class Engine {
public:
    Engine(const QString& tablePath, CardDavClient& client, const SyncOptions& options)
        : table_(contacts::openForWriting(tablePath)),
          // A dry run leaves no bookkeeping behind where there was none.
          book_(options.dryRun && !QFileInfo::exists(SyncBook::pathFor(tablePath)) ? QStringLiteral(":memory:")
                                                                                   : SyncBook::pathFor(tablePath)),
          client_(client),
          options_(options)
    {
        report_.dryRun = options.dryRun;
    }

    SyncReport run();

private:
    struct Row {
        Entry entry;
        QByteArray fp;
    };
    enum class Here { Unchanged, Changed, Deleted };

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
    Here stateOf(const Link& link) const;
    bool changedHere(const KnownCard& card) const;
    bool isConflict(const KnownCard& known, const QByteArray& data) const;
    QList<Entry> current(const KnownCard& card) const;

    // Writes here, inside begin()/commit().
    void begin();
    void commit();
    qint64 insertRow(const Entry& entry);
    void updateRow(qint64 id, const Entry& entry);
    void deleteRow(qint64 id);
    std::string column(const QString& field) const;

    // Steps.
    void deletedThere(const QStringList& hrefs);
    void receive(const QString& href, const QByteArray& etag, const QByteArray& data);
    void conflict(const KnownCard& known, const QByteArray& etag, const QByteArray& data);
    void sendChanged(const KnownCard& known);
    QList<Link> linksFor(const QList<qint64>& ids) const;
    // Puts the entries as cards: the first group of equal name, family and
    // address at `href` (If-Match `etag`, or a new card when empty), each
    // further group as a card of its own. Returns the entries the server
    // took; a refused If-Match throws.
    QSet<qint64> sendEntries(const QString& href, const QByteArray& etag, const QByteArray& previous,
                             const QList<qint64>& ids);
    // The ETag of a new card put; nothing when its place holds another card.
    std::optional<QByteArray> putOnce(const QString& href, const QByteArray& data, QByteArray* stored);

    contacts::ContactsTable table_;
    SyncBook book_;
    CardDavClient& client_;
    SyncOptions options_;
    SyncReport report_;
    QHash<qint64, Row> rows_;
    QSet<qint64> linked_;
    QMultiHash<QByteArray, qint64> loose_; // rows tied to no card, by fingerprint
    qint64 fakeId_ = -1;
    bool incomplete_ = false;
    bool wroteThere_ = false;
};

void Engine::checkUrl()
{
    const QString url = client_.url().toString(QUrl::RemoveUserInfo);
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

Engine::Here Engine::stateOf(const Link& link) const
{
    const auto row = rows_.constFind(link.entry);
    if (row == rows_.cend())
        return Here::Deleted;
    return row->fp == link.fingerprint ? Here::Unchanged : Here::Changed;
}

bool Engine::changedHere(const KnownCard& card) const
{
    return std::any_of(card.links.begin(), card.links.end(),
                       [&](const Link& l) { return stateOf(l) != Here::Unchanged; });
}

// Changed here and there, and not to the same.
bool Engine::isConflict(const KnownCard& known, const QByteArray& data) const
{
    const std::optional<QList<Entry>> there = entriesOfCard(data);
    return there && !known.href.isEmpty() && changedHere(known) && !current(known).isEmpty()
           && !sameSet(current(known), *there);
}

QList<Entry> Engine::current(const KnownCard& card) const
{
    QList<Entry> entries;
    for (const Link& l : card.links)
        if (rows_.contains(l.entry))
            entries << rows_[l.entry].entry;
    return entries;
}

void Engine::begin()
{
    if (!options_.dryRun)
        table_.db->exec("BEGIN IMMEDIATE");
}

void Engine::commit()
{
    if (!options_.dryRun)
        table_.db->exec("COMMIT");
}

qint64 Engine::insertRow(const Entry& entry)
{
    const QByteArray fp = fingerprintOf(entry);
    // An entry equal to this one and tied to nothing is the one this number
    // gave before (a sync cut off, or the same contact on both sides).
    const auto loose = loose_.find(fp);
    if (loose != loose_.end()) {
        const qint64 id = loose.value();
        loose_.erase(loose);
        linked_.insert(id);
        return id;
    }
    ++report_.received;
    qint64 id = fakeId_--;
    if (!options_.dryRun) {
        SQLite::Statement insert(*table_.db, "INSERT INTO " + table_.quotedTable + " (" + table_.quotedFields
                                                 + ") VALUES (?, ?, ?, ?)");
        const QString* values[] = {&entry.num, &entry.name, &entry.family, &entry.add};
        for (int i = 0; i < 4; ++i)
            insert.bind(i + 1, values[i]->toStdString());
        insert.exec();
        id = table_.db->getLastInsertRowid();
    }
    rows_.insert(id, Row{entry, fp});
    linked_.insert(id);
    return id;
}

void Engine::updateRow(qint64 id, const Entry& entry)
{
    ++report_.received;
    if (!options_.dryRun) {
        SQLite::Statement update(*table_.db, "UPDATE " + table_.quotedTable + " SET " + column(kNum) + " = ?, "
                                                 + column(kName) + " = ?, " + column(kFamily) + " = ?, "
                                                 + column(kAdd) + " = ? WHERE rowid = ?");
        const QString* values[] = {&entry.num, &entry.name, &entry.family, &entry.add};
        for (int i = 0; i < 4; ++i)
            update.bind(i + 1, values[i]->toStdString());
        update.bind(5, int64_t(id));
        update.exec();
    }
    rows_[id] = Row{entry, fingerprintOf(entry)};
}

void Engine::deleteRow(qint64 id)
{
    ++report_.deletedHere;
    if (!options_.dryRun) {
        SQLite::Statement remove(*table_.db, "DELETE FROM " + table_.quotedTable + " WHERE rowid = ?");
        remove.bind(1, int64_t(id));
        remove.exec();
    }
    rows_.remove(id);
    linked_.remove(id);
}

QList<Link> Engine::linksFor(const QList<qint64>& ids) const
{
    QList<Link> links;
    for (qint64 id : ids)
        links << Link{id, rows_.value(id).fp};
    return links;
}

// A card gone from the server: its entries go here too, unless one was
// changed here; then what is left of the card here is sent again.
void Engine::deletedThere(const QStringList& hrefs)
{
    QList<KnownCard> again;
    begin();
    for (const QString& href : hrefs) {
        const KnownCard known = book_.cards().value(href);
        bool keep = false;
        for (const Link& l : known.links) {
            if (stateOf(l) == Here::Unchanged)
                deleteRow(l.entry);
            else if (stateOf(l) == Here::Changed)
                keep = true;
        }
        if (keep)
            again << known;
    }
    commit();
    if (options_.dryRun) {
        for (const KnownCard& known : again)
            for (const Link& l : known.links)
                report_.sent += stateOf(l) == Here::Changed;
        return;
    }
    book_.begin();
    for (const QString& href : hrefs)
        if (std::none_of(again.begin(), again.end(), [&](const KnownCard& k) { return k.href == href; }))
            book_.forgetCard(href);
    book_.commit();
    for (const KnownCard& known : again) {
        QList<qint64> ids;
        for (const Link& l : known.links)
            if (stateOf(l) == Here::Changed)
                ids << l.entry;
        // Its place is named after the card it was, so sending it again finds it.
        const QSet<qint64> sent =
            sendEntries(client_.hrefFor(QStringLiteral("again-") + nameFrom(known.href)), QByteArray(), known.data, ids);
        report_.sent += sent.size();
        // What its place did not take is tied to no card: the next sync sends it as new.
        book_.forgetCard(known.href);
    }
}

// A card added or changed on the server.
void Engine::receive(const QString& href, const QByteArray& etag, const QByteArray& data)
{
    const KnownCard known = book_.cards().value(href);
    const std::optional<QList<Entry>> read = entriesOfCard(data);
    if (!read) {
        // Left as it is on both sides, and looked at again next time.
        ++report_.unreadable;
        return;
    }
    const QList<Entry>& there = *read;
    if (!known.href.isEmpty() && changedHere(known) && !current(known).isEmpty()) {
        // Both sides made the same change (isConflict() said so): tie each number to its entry.
        QList<qint64> ids;
        QSet<qint64> taken;
        for (const Entry& e : there) {
            for (const Link& l : known.links) {
                if (!taken.contains(l.entry) && rows_.contains(l.entry) && rows_[l.entry].entry == e) {
                    ids << l.entry;
                    taken.insert(l.entry);
                    break;
                }
            }
        }
        if (!options_.dryRun)
            book_.putCard({href, etag, data, linksFor(ids)});
        return;
    }
    QList<qint64> ids;
    for (qsizetype i = 0; i < there.size(); ++i) {
        const qint64 id = i < known.links.size() ? known.links[i].entry : 0;
        if (i < known.links.size() && rows_.contains(id)) {
            if (rows_[id].entry != there[i])
                updateRow(id, there[i]);
            ids << id;
        } else {
            ids << insertRow(there[i]);
        }
    }
    for (qsizetype i = there.size(); i < known.links.size(); ++i)
        if (rows_.contains(known.links[i].entry))
            deleteRow(known.links[i].entry);
    if (!options_.dryRun)
        book_.putCard({href, etag, data, linksFor(ids)});
}

// Changed on both sides: the server's version becomes entries here and a card
// of its own there; ours is written over the card.
void Engine::conflict(const KnownCard& known, const QByteArray& etag, const QByteArray& data)
{
    ++report_.conflicts;
    const QString copy = client_.hrefFor(QStringLiteral("conflict-") + nameFrom(known.href + QString::fromUtf8(etag)));
    if (!book_.cards().contains(copy)) {
        QList<qint64> ids;
        begin();
        for (const Entry& e : entriesOfCard(data).value_or(QList<Entry>()))
            ids << insertRow(e);
        commit();
        if (!options_.dryRun) {
            QByteArray stored = withUid(data, copy.section(u'/', -1).chopped(4));
            const std::optional<QByteArray> copyEtag = putOnce(copy, stored, &stored);
            if (!copyEtag)
                return; // the server's version is not a card of its own there yet: ours waits for the next sync
            book_.putCard({copy, *copyEtag, stored, linksFor(ids)});
        }
    }
    QList<qint64> ours;
    for (const Link& l : known.links)
        if (rows_.contains(l.entry))
            ours << l.entry;
    if (options_.dryRun) {
        report_.sent += ours.size();
        return;
    }
    try {
        report_.sent += sendEntries(known.href, etag, data, ours).size();
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::PreconditionFailed)
            throw;
        incomplete_ = true; // changed there once more: the next sync takes it up
    }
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
        return client_.put(href, data, QByteArray());
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::PreconditionFailed)
            throw;
        const QList<platform::dav::Card> there = client_.fetch({href});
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

QSet<qint64> Engine::sendEntries(const QString& href, const QByteArray& etag, const QByteArray& previous,
                                 const QList<qint64>& ids)
{
    QSet<qint64> sent;
    // Entries of one card that no longer share a name, family and address
    // cannot stay one card: each such group becomes a card of its own.
    QList<QList<qint64>> groups;
    for (qint64 id : ids) {
        const Entry e = rows_.value(id).entry;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const QList<qint64>& g) {
            const Entry h = rows_.value(g.first()).entry;
            return h.name == e.name && h.family == e.family && h.add == e.add;
        });
        if (group == groups.end())
            groups.append(QList<qint64>{id});
        else
            group->append(id);
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QList<Entry> entries;
        for (qint64 id : groups[g])
            entries << rows_.value(id).entry;
        const bool first = g == 0;
        const QString uid = first ? QUrl::fromPercentEncoding(href.section(u'/', -1).toUtf8()).chopped(4)
                                  : QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString target = first ? href : client_.hrefFor(uid);
        QByteArray data = cardOf(entries, first ? previous : QByteArray(), uid);
        std::optional<QByteArray> newEtag;
        if (first && !etag.isEmpty()) {
            wroteThere_ = true;
            newEtag = client_.put(target, data, etag);
        } else {
            newEtag = putOnce(target, data, &data);
        }
        if (!newEtag)
            continue; // tied to no card now: the next sync sends them as new
        book_.putCard({target, *newEtag, data, linksFor(groups[g])});
        for (qint64 id : groups[g])
            sent.insert(id);
    }
    return sent;
}

// A card not changed there whose entries changed here.
void Engine::sendChanged(const KnownCard& known)
{
    // Counted once the server took them: a write it refuses is not done.
    QList<qint64> ids, changed;
    qint64 deleted = 0;
    for (const Link& l : known.links) {
        switch (stateOf(l)) {
        case Here::Changed: changed << l.entry; ids << l.entry; break;
        case Here::Unchanged: ids << l.entry; break;
        case Here::Deleted: ++deleted; break;
        }
    }
    if (options_.dryRun) {
        report_.sent += changed.size();
        report_.deletedThere += deleted;
        return;
    }
    try {
        if (ids.isEmpty()) {
            wroteThere_ = true;
            client_.remove(known.href, known.etag);
            book_.forgetCard(known.href);
        } else {
            const QSet<qint64> sent = sendEntries(known.href, known.etag, known.data, ids);
            report_.sent += std::count_if(changed.begin(), changed.end(), [&](qint64 id) { return sent.contains(id); });
        }
        // The card at its href was written (or deleted): the numbers taken out went with it.
        report_.deletedThere += deleted;
    } catch (const DavError& e) {
        if (e.kind() != DavError::Kind::PreconditionFailed)
            throw;
        // Changed there between our read and our write.
        const QList<platform::dav::Card> there = client_.fetch({known.href});
        if (there.isEmpty()) {
            deletedThere({known.href});
            return;
        }
        if (isConflict(known, there.first().data)) {
            conflict(known, there.first().etag, there.first().data);
        } else {
            begin();
            receive(known.href, there.first().etag, there.first().data);
            commit();
        }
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
    const platform::dav::CollectionState state = client_.state(knownCtag.isEmpty() && !knownToken.isEmpty());
    checkUrl();
    // What changed there. The ctag is recorded only when the bookkeeping
    // held all the server had when it was read, so an equal one means
    // nothing changed there since.
    const bool unchangedThere = (!knownCtag.isEmpty() && state.ctag == knownCtag)
                                || (knownCtag.isEmpty() && !knownToken.isEmpty() && state.syncToken == knownToken);
    // Nothing changed here either: the table is as it was when last in step.
    if (unchangedThere && !knownSummary.isEmpty() && tableSummary() == knownSummary) {
        report_.requests = client_.requests();
        return report_;
    }
    const QByteArray summary = readTable();

    // Find every entry tied to a card again: first where its row id holds
    // what was in step, then an equal entry under another row id (a tool
    // that rebuilt the table), then its row id alone (changed here); what is
    // left of the cards' entries was deleted here, and rows tied to nothing
    // were added here.
    QList<KnownCard> known = book_.cards().values();
    QSet<qint64> claimed;
    QList<QList<bool>> found(known.size());
    for (qsizetype c = 0; c < known.size(); ++c) {
        for (const Link& l : known[c].links) {
            const auto row = rows_.constFind(l.entry);
            const bool same = row != rows_.cend() && row->fp == l.fingerprint && !claimed.contains(l.entry);
            if (same)
                claimed.insert(l.entry);
            found[c] << same;
        }
    }
    QMultiHash<QByteArray, qint64> unclaimed;
    for (auto row = rows_.cbegin(); row != rows_.cend(); ++row)
        if (!claimed.contains(row.key()))
            unclaimed.insert(row->fp, row.key());
    for (qsizetype c = 0; c < known.size(); ++c) {
        for (qsizetype i = 0; i < known[c].links.size(); ++i) {
            Link& l = known[c].links[i];
            if (found[c][i])
                continue;
            const auto equal = unclaimed.find(l.fingerprint);
            if (equal != unclaimed.end()) {
                l.entry = equal.value();
                claimed.insert(l.entry);
                unclaimed.erase(equal);
                found[c][i] = true;
            }
        }
    }
    for (qsizetype c = 0; c < known.size(); ++c) {
        for (qsizetype i = 0; i < known[c].links.size(); ++i) {
            Link& l = known[c].links[i];
            if (found[c][i])
                continue;
            if (rows_.contains(l.entry) && !claimed.contains(l.entry))
                claimed.insert(l.entry); // changed here
            else
                l.entry = kGone; // deleted here
        }
        book_.retie(known[c]);
    }
    for (auto row = rows_.cbegin(); row != rows_.cend(); ++row) {
        if (claimed.contains(row.key()))
            linked_.insert(row.key());
        else
            loose_.insert(row->fp, row.key());
    }
    bool changedHereAtAll = !loose_.isEmpty();
    for (const KnownCard& card : book_.cards())
        changedHereAtAll = changedHereAtAll || changedHere(card);

    if (unchangedThere && !changedHereAtAll) {
        // In step as the table stands (found again under other row ids,
        // perhaps): the next sync needs to read no more than its digest.
        if (!options_.dryRun && summary != knownSummary)
            book_.setTableSummary(summary);
        report_.requests = client_.requests();
        return report_;
    }
    QList<platform::dav::Resource> changed;
    QStringList removed;
    QString token = unchangedThere ? knownToken : state.syncToken;
    if (!unchangedThere) {
        bool listed = !state.syncCollection;
        if (state.syncCollection) {
            try {
                const platform::dav::Changes changes = client_.changesSince(knownToken);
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
            const platform::dav::Changes all = client_.changesSince(QString());
            changed = all.changed;
            token = all.syncToken;
        } else if (listed) {
            changed = client_.list();
        }
        if (listed) {
            QSet<QString> there;
            for (const platform::dav::Resource& r : changed)
                there.insert(r.href);
            for (const KnownCard& card : book_.cards())
                if (!there.contains(card.href))
                    removed << card.href;
        }
    }
    changed.removeIf([&](const platform::dav::Resource& r) {
        const auto known = book_.cards().constFind(r.href);
        return known != book_.cards().cend() && known->etag == r.etag;
    });
    removed.removeIf([&](const QString& href) { return !book_.cards().contains(href); });

    const qint64 total = removed.size() + changed.size();
    qint64 done = 0;
    deletedThere(removed);
    done += removed.size();
    for (qsizetype start = 0; start < changed.size(); start += kFetchBatch) {
        QStringList hrefs;
        for (qsizetype i = start; i < std::min(changed.size(), start + kFetchBatch); ++i)
            hrefs << changed[i].href;
        const QList<platform::dav::Card> cards = client_.fetch(hrefs);
        // The entries of a batch are written here in one transaction, then recorded.
        QList<platform::dav::Card> conflicts;
        begin();
        if (!options_.dryRun)
            book_.begin();
        for (const platform::dav::Card& card : cards) {
            if (isConflict(book_.cards().value(card.href), card.data))
                conflicts << card;
            else
                receive(card.href, card.etag, card.data);
        }
        commit();
        if (!options_.dryRun)
            book_.commit();
        for (const platform::dav::Card& card : conflicts)
            conflict(book_.cards().value(card.href), card.etag, card.data);
        done += hrefs.size();
        if (options_.progress)
            options_.progress(done, total);
    }
    QSet<QString> touched;
    for (const platform::dav::Resource& r : changed)
        touched.insert(r.href);
    for (const QString& href : removed)
        touched.insert(href);

    // What changed here on cards the server did not change.
    const QList<KnownCard> cards = book_.cards().values();
    for (const KnownCard& card : cards)
        if (!touched.contains(card.href) && changedHere(card))
            sendChanged(card);
    // Entries added here: a card each.
    QList<qint64> added = loose_.values();
    std::sort(added.begin(), added.end());
    for (qint64 id : added) {
        if (options_.dryRun)
            ++report_.sent;
        else
            report_.sent += sendEntries(client_.hrefFor(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                        QByteArray(), QByteArray(), {id})
                                .size();
    }

    // The token and the ctag last: the next sync starts from them. After
    // our own writes the ctag is read again, then one more look (the changes
    // since the token, or without sync-collection the listing) must show
    // nothing but the cards as recorded: the look comes after the ctag, so it
    // vouches for everything the ctag stands for. A card someone else wrote
    // meanwhile shows in it, and then no ctag is kept, so the next sync looks.
    if (!options_.dryRun && !incomplete_) {
        QByteArray ctag = state.ctag;
        if (state.syncCollection && !token.isEmpty()) {
            if (wroteThere_) {
                if (!ctag.isEmpty())
                    ctag = client_.state(false).ctag;
                const platform::dav::Changes after = client_.changesSince(token);
                const bool onlyOurs =
                    std::all_of(after.changed.begin(), after.changed.end(),
                                [&](const platform::dav::Resource& r) {
                                    return book_.cards().value(r.href).etag == r.etag;
                                })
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
                ctag = client_.state(false).ctag;
                const QList<platform::dav::Resource> after = client_.list();
                const bool onlyOurs = after.size() == book_.cards().size()
                                      && std::all_of(after.begin(), after.end(), [&](const platform::dav::Resource& r) {
                                             const auto known = book_.cards().constFind(r.href);
                                             return known != book_.cards().cend() && known->etag == r.etag;
                                         });
                if (!onlyOurs)
                    ctag.clear();
            }
            book_.setSyncToken(QString(), ctag, inStep() ? summaryOfRows() : QByteArray());
        }
    }
    report_.requests = client_.requests();
    return report_;
}

} // namespace

SyncReport syncTable(const QString& tablePath, CardDavClient& client, const SyncOptions& options)
{
    try {
        Engine engine(tablePath, client, options);
        return engine.run();
    } catch (const SQLite::Exception& e) {
        throw platform::Error(QStringLiteral("%1: %2").arg(platform::db::describeFile(tablePath), QString::fromUtf8(e.what())));
    }
}

} // namespace phonebook::sync
