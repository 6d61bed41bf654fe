// The sync against an address book in memory, driven by random sequences:
// entries edited, added and deleted here, cards edited, added and deleted
// there by another client (3.0, 4.0 and Android's 2.1 with quoted-printable
// names), both at once, a sync cut off after any request (its last done or
// not) and run again, another client writing while a sync runs. After every
// sync that completes: both sides hold the same entries; nothing written on
// either side since the last sync is lost, and no number is doubled but by a
// conflict; every property the phone book does not keep is in its card byte
// for byte; a dry run said what the sync then did; and a second sync
// changes nothing.
//
// The seed is printed; PHONEBOOK_SYNC_SEED=N replays a run, and
// PHONEBOOK_SYNC_STEPS=N sets how many steps each run takes.

#include "data/formats/VCardLine.h"
#include "data/sync/CardText.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncBook.h"
#include "tests/support/Folders.h"
#include "tests/sync/MemoryAddressBook.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <optional>
#include <random>

using namespace phonebook;
using phonebook::contacts::Entry;
using phonebook::sync::SyncReport;
using testing_support::MemoryAddressBook;
using testing_support::fileDigest;
using testing_support::TempTable;
namespace vcard = phonebook::contacts::vcard;

namespace {

const QStringList kNames{QStringLiteral("Ali"), QStringLiteral("Sara"), QStringLiteral("مريم"), QStringLiteral("رضا")};
const QStringList kFamilies{QStringLiteral("Alavi"), QStringLiteral("Karimi"), QStringLiteral("احمدي"),
                            QStringLiteral("نوري")};
const QStringList kAddresses{QString(), QStringLiteral("Tehran"), QStringLiteral("قم، خيابان ۳")};

QString describe(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out << QStringLiteral("[%1|%2|%3|%4]").arg(e.num, e.name, e.family, e.add);
    return out.join(u' ');
}

// PHONEBOOK_SYNC_TRACE=1 tells each change and sync of a run, to follow a replay.
void trace(const QString& what)
{
    static const bool on = qEnvironmentVariableIsSet("PHONEBOOK_SYNC_TRACE");
    if (on)
        qInfo("%s", qPrintable(what));
}

QList<Entry> sorted(QList<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.num, a.name, a.family, a.add) < std::tie(b.num, b.name, b.family, b.add);
    });
    return entries;
}

// One run: a table, an address book, and what each side wrote since the last check.
class Run {
public:
    Run(quint64 seed, bool syncCollection) : rng_(seed), book_(syncCollection) {}

    // Runs `steps` steps; an empty string, or what went wrong and at which step.
    QString go(int steps);

private:
    struct Row {
        qint64 id;
        Entry entry;
    };
    // What an edit or add here wrote: the entry's number and the fields it set.
    struct WrittenHere {
        qint64 id;
        Entry entry;
        QList<int> fields; // 0 num, 1 name, 2 family, 3 add
    };

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    bool chance(int percent) { return pick(100) < percent; }
    QString number() { return QStringLiteral("0912%1").arg(++numbers_, 7, 10, QLatin1Char('0')); }

    QList<Row> rows() const;
    QList<Entry> hereEntries() const;
    QList<Entry> thereEntries() const;
    SyncReport sync(bool dryRun = false);

    void changeHere();
    void changeThere();
    QByteArray newCard(const QString& uid, int version, const Entry& person, const QStringList& numbers);
    QByteArray editedCard(const QByteArray& card);

    // After a sync that completed: an empty string, or what is wrong.
    // After another client wrote while the sync ran, what it wrote after the
    // sync's writes legitimately replaces what was written before (it may
    // delete a conflict's copy just made): then nothing written is held to
    // be kept, and the other checks stand.
    QString check(const QMap<QString, int>& hereBefore, const QMap<QString, int>& thereBefore, bool conflicts,
                  bool interfered);
    void forgetWritten();

    std::mt19937_64 rng_;
    TempTable table_;
    MemoryAddressBook book_;
    int numbers_ = 0;
    int cards_ = 0;
    QList<WrittenHere> writtenHere_;
    QHash<qint64, Entry> synced_; // the rows as the last sync left them
    QMap<QString, QList<Entry>> writtenThere_;   // by href
    QMap<QString, QList<QByteArray>> extras_;     // X-MODEL marker -> the card's lines the phone book does not keep
};

QList<Run::Row> Run::rows() const
{
    SQLite::Database db(table_.path().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT rowid, num, name, family, \"add\" FROM bank ORDER BY rowid");
    QList<Row> rows;
    while (query.executeStep())
        rows << Row{query.getColumn(0).getInt64(),
                    Entry{QString::fromStdString(query.getColumn(1).getString()),
                          QString::fromStdString(query.getColumn(2).getString()),
                          QString::fromStdString(query.getColumn(3).getString()),
                          QString::fromStdString(query.getColumn(4).getString())}};
    return rows;
}

QList<Entry> Run::hereEntries() const
{
    QList<Entry> entries;
    for (const Row& r : rows())
        entries << r.entry;
    return sorted(entries);
}

QList<Entry> Run::thereEntries() const
{
    QList<Entry> entries;
    for (const MemoryAddressBook::Stored& card : book_.cards()) {
        const auto read = sync::entriesOfCard(card.data);
        if (!read)
            entries << Entry{QStringLiteral("UNREADABLE"), QString::fromUtf8(card.data), {}, {}};
        else
            entries += *read;
    }
    return sorted(entries);
}

SyncReport Run::sync(bool dryRun)
{
    sync::SyncOptions options;
    options.dryRun = dryRun;
    try {
        const SyncReport report = sync::syncTable(table_.path(), book_, options);
        trace(report.summary());
        return report;
    } catch (const sync::DavError& e) {
        trace(QStringLiteral("sync failed: ") + e.message());
        throw;
    }
}

void Run::changeHere()
{
    const QList<Row> now = rows();
    SQLite::Database db(table_.path().toStdString(), SQLite::OPEN_READWRITE);
    // Kept small, so that entries meet often: adds outweigh deletes until then.
    const int what = now.isEmpty() ? 0 : now.size() > 14 && chance(50) ? 9 : pick(10);
    if (what < 3) {
        // Added: a person already here (a number more of theirs) or anyone.
        Entry e{number(), kNames[pick(kNames.size())], kFamilies[pick(kFamilies.size())],
                kAddresses[pick(kAddresses.size())]};
        if (!now.isEmpty() && chance(50)) {
            const Entry& other = now[pick(now.size())].entry;
            e.name = other.name, e.family = other.family, e.add = other.add;
        }
        SQLite::Statement insert(db, "INSERT INTO bank (num, name, family, \"add\") VALUES (?, ?, ?, ?)");
        insert.bind(1, e.num.toStdString());
        insert.bind(2, e.name.toStdString());
        insert.bind(3, e.family.toStdString());
        insert.bind(4, e.add.toStdString());
        insert.exec();
        // SQLite gives a new row the id of the last one deleted: to the
        // sync, and to anyone reading the table, that row was changed.
        const qint64 id = db.getLastInsertRowid();
        QList<int> fields{0, 1, 2, 3};
        if (const auto was = synced_.constFind(id); was != synced_.cend()) {
            const QString* old[] = {&was->num, &was->name, &was->family, &was->add};
            const QString* now[] = {&e.num, &e.name, &e.family, &e.add};
            fields.removeIf([&](int f) { return *old[f] == *now[f]; });
        }
        writtenHere_.removeIf([&](const WrittenHere& w) { return w.id == id; });
        writtenHere_ << WrittenHere{id, e, fields};
        trace(QStringLiteral("here: added %1").arg(describe({e})));
    } else if (what < 8) {
        const Row row = now[pick(now.size())];
        Entry e = row.entry;
        const int field = pick(4);
        switch (field) {
        case 0: e.num = number(); break;
        case 1: e.name = kNames[pick(kNames.size())]; break;
        case 2: e.family = kFamilies[pick(kFamilies.size())]; break;
        case 3: e.add = kAddresses[pick(kAddresses.size())]; break;
        }
        if (e == row.entry)
            return; // written as it was: no change
        SQLite::Statement update(db, "UPDATE bank SET num = ?, name = ?, family = ?, \"add\" = ? WHERE rowid = ?");
        update.bind(1, e.num.toStdString());
        update.bind(2, e.name.toStdString());
        update.bind(3, e.family.toStdString());
        update.bind(4, e.add.toStdString());
        update.bind(5, int64_t(row.id));
        update.exec();
        // An entry written twice is held to its last write.
        writtenHere_.removeIf([&](const WrittenHere& w) { return w.id == row.id && w.fields.contains(field); });
        for (WrittenHere& w : writtenHere_)
            if (w.id == row.id)
                w.entry = e;
        writtenHere_ << WrittenHere{row.id, e, {field}};
        trace(QStringLiteral("here: %1 changed to %2").arg(describe({row.entry}), describe({e})));
    } else {
        const Row row = now[pick(now.size())];
        SQLite::Statement remove(db, "DELETE FROM bank WHERE rowid = ?");
        remove.bind(1, int64_t(row.id));
        remove.exec();
        writtenHere_.removeIf([&](const WrittenHere& w) { return w.id == row.id; });
        trace(QStringLiteral("here: deleted %1").arg(describe({row.entry})));
    }
}

// A card as a phone writes it: the phone book's properties, then those it
// does not keep (an e-mail, a note, a label in a group, a folded photo, an
// X- property naming the card so the check finds its lines again).
QByteArray Run::newCard(const QString& uid, int version, const Entry& person, const QStringList& numbers)
{
    const QByteArray marker = uid.toUtf8();
    QList<QByteArray> extras{"X-MODEL:" + marker + "\r\n", "EMAIL;TYPE=INTERNET:" + marker + "@example.org\r\n",
                             "NOTE:said \\, and \\; kept\r\n"};
    QByteArray card = "BEGIN:VCARD\r\n";
    if (version == 21) {
        card += "VERSION:2.1\r\n";
        vcard::ContentLine n;
        n.name = "N";
        n.params = {{"CHARSET", "UTF-8"}, {"ENCODING", "QUOTED-PRINTABLE"}};
        n.value = vcard::encodeQuotedPrintable((person.family + u';' + person.name + QStringLiteral(";;;")).toUtf8());
        card += vcard::format(n);
        vcard::ContentLine fn = n;
        fn.name = "FN";
        fn.value = vcard::encodeQuotedPrintable((person.name + u' ' + person.family).toUtf8());
        card += vcard::format(fn);
        for (const QString& num : numbers)
            card += "TEL;CELL:" + num.toUtf8() + "\r\n";
        if (!person.add.isEmpty()) {
            vcard::ContentLine adr;
            adr.name = "ADR";
            adr.params = {{"", "HOME"}, {"CHARSET", "UTF-8"}, {"ENCODING", "QUOTED-PRINTABLE"}};
            adr.value = vcard::encodeQuotedPrintable((QStringLiteral(";;") + person.add + QStringLiteral(";;;;")).toUtf8());
            card += vcard::format(adr);
        }
        extras << "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;" + marker + ";1;;;;;;;;;;;;;\r\n";
    } else {
        card += version == 40 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
        card += "UID:" + marker + "\r\n";
        card += vcard::format({{}, "FN", {}, vcard::escape(person.name + u' ' + person.family).toUtf8(), {}});
        card += vcard::format({{}, "N", {}, (vcard::escape(person.family) + u';' + vcard::escape(person.name)
                                             + QStringLiteral(";;;")).toUtf8(), {}});
        int item = 0;
        for (const QString& num : numbers) {
            const QByteArray group = "item" + QByteArray::number(++item);
            card += group + (version == 40 ? ".TEL;TYPE=cell;VALUE=uri:tel:" : ".TEL;TYPE=CELL:") + num.toUtf8() + "\r\n";
            card += group + ".X-ABLabel:_$!<Mobile>!$_\r\n";
        }
        if (!person.add.isEmpty())
            card += vcard::format({{}, "ADR", {{"TYPE", "home"}}, (QStringLiteral(";;") + vcard::escape(person.add)
                                                                    + QStringLiteral(";;;;")).toUtf8(), {}});
        QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
        for (int i = 0; i < 40; ++i)
            photo += "/9j/4AAQSkZJRgABAQ";
        QByteArray folded;
        vcard::appendFolded(folded, photo);
        extras << folded;
        card += "REV:20260101T000000Z\r\n";
    }
    for (const QByteArray& line : extras)
        card += line;
    extras_[QString::fromUtf8(marker)] = extras;
    return card + "END:VCARD\r\n";
}

// A card edited as a phone does it, each line not edited kept as it was:
// a number changed, added or taken out, the family name or the address changed.
QByteArray Run::editedCard(const QByteArray& card)
{
    QList<vcard::ContentLine> lines = vcard::contentLines(card);
    QList<qsizetype> tels;
    qsizetype n = -1, adr = -1, end = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].is("TEL"))
            tels << i;
        else if (lines[i].is("N"))
            n = i;
        else if (lines[i].is("ADR") && adr < 0)
            adr = i;
        else if (lines[i].is("END"))
            end = i;
    }
    const bool qp = n >= 0 && vcard::isQuotedPrintable(lines[n]);
    auto setText = [&](vcard::ContentLine& line, const QString& value) {
        line.value = vcard::isQuotedPrintable(line) ? vcard::encodeQuotedPrintable(value.toUtf8()) : value.toUtf8();
        line.raw.clear();
    };
    switch (pick(5)) {
    case 0:
        if (!tels.isEmpty()) {
            vcard::ContentLine& tel = lines[tels[pick(tels.size())]];
            tel.value = (tel.value.startsWith("tel:") ? "tel:" : "") + number().toUtf8();
            tel.raw.clear();
            break;
        }
        [[fallthrough]];
    case 1:
        if (end >= 0) {
            lines.insert(end, vcard::parseLine("TEL;TYPE=WORK:" + number().toUtf8()));
            break;
        }
        [[fallthrough]];
    case 2:
        if (tels.size() > 1) {
            lines.removeAt(tels[pick(tels.size())]);
            break;
        }
        [[fallthrough]];
    case 3:
        if (n >= 0) {
            const std::optional<QString> text = vcard::text(lines[n]);
            QStringList parts = text ? vcard::components(*text) : QStringList();
            while (parts.size() < 5)
                parts << QString();
            parts[0] = kFamilies[pick(kFamilies.size())];
            QStringList escaped;
            for (const QString& p : parts)
                escaped << vcard::escape(p);
            setText(lines[n], escaped.join(u';'));
            for (vcard::ContentLine& line : lines)
                if (line.is("FN"))
                    setText(line, parts[1] + u' ' + parts[0]);
            break;
        }
        [[fallthrough]];
    default: {
        const QString add = kAddresses[pick(kAddresses.size())];
        if (adr >= 0) {
            setText(lines[adr], QStringLiteral(";;") + vcard::escape(add) + QStringLiteral(";;;;"));
        } else if (end >= 0 && !add.isEmpty()) {
            vcard::ContentLine line = vcard::parseLine(QByteArray(qp ? "ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" : "ADR:"));
            setText(line, QStringLiteral(";;") + vcard::escape(add) + QStringLiteral(";;;;"));
            lines.insert(end, line);
        }
    }
    }
    QByteArray out;
    for (const vcard::ContentLine& line : lines)
        out += vcard::write(line);
    return out;
}

void Run::changeThere()
{
    const QStringList hrefs = book_.cards().keys();
    const int what = hrefs.isEmpty() ? 0 : hrefs.size() > 8 && chance(50) ? 9 : pick(10);
    QString file;
    if (what < 3) {
        const QString uid = QStringLiteral("m%1").arg(++cards_);
        const int version = QList<int>{21, 30, 40}[pick(3)];
        Entry person{{}, kNames[pick(kNames.size())], kFamilies[pick(kFamilies.size())], kAddresses[pick(kAddresses.size())]};
        QStringList numbers;
        for (int i = 0, count = 1 + pick(3); i < count; ++i)
            numbers << number();
        file = uid + QStringLiteral(".vcf");
        book_.write(file, newCard(uid, version, person, numbers));
    } else if (what < 8) {
        const QString href = hrefs[pick(hrefs.size())];
        file = href.section(u'/', -1);
        book_.write(file, editedCard(book_.cards().value(href).data));
    } else {
        const QString href = hrefs[pick(hrefs.size())];
        book_.erase(href.section(u'/', -1));
        writtenThere_.remove(href);
        trace(QStringLiteral("there: deleted %1").arg(href));
        return;
    }
    const QString href = MemoryAddressBook::hrefOf(file);
    writtenThere_[href] = sync::entriesOfCard(book_.cards().value(href).data).value_or(QList<Entry>());
    trace(QStringLiteral("there: wrote %1: %2").arg(href, describe(writtenThere_[href])));
}

void Run::forgetWritten()
{
    writtenHere_.clear();
    writtenThere_.clear();
    synced_.clear();
    for (const Row& r : rows())
        synced_.insert(r.id, r.entry);
}

QString Run::check(const QMap<QString, int>& hereBefore, const QMap<QString, int>& thereBefore, bool conflicts,
                  bool interfered)
{
    const QList<Entry> here = hereEntries(), there = thereEntries();
    if (here != there) {
        QList<Entry> onlyHere = here, onlyThere;
        for (const Entry& e : there)
            if (!onlyHere.removeOne(e))
                onlyThere << e;
        return QStringLiteral("the two sides differ\n only here:  %1\n only there: %2").arg(describe(onlyHere), describe(onlyThere));
    }
    // Nothing written since the last sync lost.
    for (const WrittenHere& w : interfered ? QList<WrittenHere>() : writtenHere_) {
        // Changed and changed back is no change.
        const auto was = synced_.constFind(w.id);
        if (was != synced_.cend()) {
            const QString* old[] = {&was->num, &was->name, &was->family, &was->add};
            const QString* want[] = {&w.entry.num, &w.entry.name, &w.entry.family, &w.entry.add};
            if (std::all_of(w.fields.begin(), w.fields.end(), [&](int f) { return *old[f] == *want[f]; }))
                continue;
        }
        const bool kept = std::any_of(here.begin(), here.end(), [&](const Entry& e) {
            const QString* got[] = {&e.num, &e.name, &e.family, &e.add};
            const QString* want[] = {&w.entry.num, &w.entry.name, &w.entry.family, &w.entry.add};
            if (e.num != w.entry.num)
                return false;
            return std::all_of(w.fields.begin(), w.fields.end(), [&](int f) { return *got[f] == *want[f]; });
        });
        if (!kept)
            return QStringLiteral("written here and lost: [%1|%2|%3|%4] (fields %5)\n here: %6")
                .arg(w.entry.num, w.entry.name, w.entry.family, w.entry.add)
                .arg(QString::number(w.fields.size()), describe(here));
    }
    for (auto card = writtenThere_.cbegin(); card != writtenThere_.cend() && !interfered; ++card) {
        for (const Entry& e : *card)
            if (!here.contains(e))
                return QStringLiteral("written there in %1 and lost: [%2|%3|%4|%5]\n here: %6")
                    .arg(card.key(), e.num, e.name, e.family, e.add, describe(here));
    }
    // No number doubled, but by a conflict (both versions kept).
    QMap<QString, int> now;
    for (const Entry& e : here)
        ++now[e.num];
    // (A client writing during a conflict may make a copy of each of its versions.)
    for (auto n = now.cbegin(); n != now.cend() && !(interfered && conflicts); ++n) {
        const int before = std::max(hereBefore.value(n.key()), thereBefore.value(n.key()));
        const int most = conflicts ? hereBefore.value(n.key()) + thereBefore.value(n.key()) : before;
        if (n.value() > std::max(most, 1))
            return QStringLiteral("%1 is there %2 times, %3 before").arg(n.key()).arg(n.value()).arg(before);
    }
    // What the phone book does not keep is in its card as the phone wrote it.
    for (auto card = book_.cards().cbegin(); card != book_.cards().cend(); ++card) {
        for (const vcard::ContentLine& line : vcard::contentLines(card->data)) {
            if (!line.is("X-MODEL"))
                continue;
            for (const QByteArray& extra : extras_.value(QString::fromUtf8(line.value)))
                if (card->data.count(extra) != 1)
                    return QStringLiteral("%1 lost or doubled the line %2:\n%3")
                        .arg(card.key(), QString::fromUtf8(extra), QString::fromUtf8(card->data));
        }
    }
    return {};
}

QString Run::go(int steps)
{
    auto counts = [](const SyncReport& r) {
        return QList<qint64>{r.sent, r.received, r.deletedHere, r.deletedThere, r.conflicts, r.splits, r.unreadable};
    };
    for (int step = 0; step < steps; ++step) {
        trace(QStringLiteral("--- step %1").arg(step));
        for (int i = pick(4); i > 0; --i)
            changeHere();
        for (int i = pick(4); i > 0; --i)
            changeThere();
        QMap<QString, int> hereBefore, thereBefore;
        for (const Entry& e : hereEntries())
            ++hereBefore[e.num];
        for (const Entry& e : thereEntries())
            ++thereBefore[e.num];

        const int fault = pick(10);
        // A dry run first: it changes nothing, and says what a sync left
        // alone will do (conflicts among it, which a sync cut off may not live to tell).
        const QByteArray table = fileDigest(table_.path());
        const QByteArray bookkeeping = fileDigest(sync::SyncBook::pathFor(table_.path()));
        const auto cards = book_.cards();
        const std::optional<SyncReport> dry = sync(true);
        if (fileDigest(table_.path()) != table || fileDigest(sync::SyncBook::pathFor(table_.path())) != bookkeeping
            || book_.cards().keys() != cards.keys())
            return QStringLiteral("step %1: a dry run changed something").arg(step);
        if (fault == 0)
            book_.cutOffAfter(1 + pick(12), chance(50));
        bool interfered = false;
        if (fault == 1) {
            book_.beforeRequest(1 + pick(8), [&] {
                interfered = true;
                changeThere();
            });
        }
        if (fault == 2)
            book_.forgetTokens();
        bool conflicts = dry->conflicts > 0;
        bool done = false;
        SyncReport report;
        for (int attempt = 0; attempt < 4 && !done; ++attempt) {
            try {
                report = sync();
                conflicts = conflicts || report.conflicts > 0;
                done = true;
            } catch (const sync::DavError& e) {
                if (e.kind() != sync::DavError::Kind::Unreachable)
                    return QStringLiteral("step %1: %2").arg(step).arg(e.message());
            }
        }
        book_.cutOffAfter(0, false);
        book_.beforeRequest(0, {});
        if (!done)
            return QStringLiteral("step %1: no sync completed").arg(step);
        if (dry && fault >= 3 && counts(*dry) != counts(report))
            return QStringLiteral("step %1: the dry run said %2, the sync %3").arg(step).arg(dry->summary(), report.summary());
        if (interfered || fault == 0) {
            // What was written while it ran, or what the sync cut off left, is the next sync's.
            report = sync();
            conflicts = conflicts || report.conflicts > 0;
        }
        if (const QString wrong = check(hereBefore, thereBefore, conflicts, interfered); !wrong.isEmpty())
            return QStringLiteral("step %1: %2").arg(step).arg(wrong);
        const int before = book_.requests();
        const SyncReport quiet = sync();
        if (counts(quiet) != QList<qint64>(7, 0) || book_.requests() - before != 1)
            return QStringLiteral("step %1: the sync after changed something: %2 (%3 requests)")
                .arg(step)
                .arg(quiet.summary())
                .arg(book_.requests() - before);
        forgetWritten();
    }
    return {};
}

// Random changes in a table, as a user makes them.
void changeTable(const QString& path, std::mt19937_64& rng, int& numbers)
{
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    const int rows = db.execAndGet("SELECT count(*) FROM bank").getInt();
    const int what = rows == 0 ? 0 : pick(3);
    const std::string num = QStringLiteral("0913%1").arg(++numbers, 7, 10, QLatin1Char('0')).toStdString();
    if (what == 0) {
        SQLite::Statement insert(db, "INSERT INTO bank (num, name, family, \"add\") VALUES (?, ?, ?, ?)");
        insert.bind(1, num);
        insert.bind(2, kNames[pick(kNames.size())].toStdString());
        insert.bind(3, kFamilies[pick(kFamilies.size())].toStdString());
        insert.bind(4, kAddresses[pick(kAddresses.size())].toStdString());
        insert.exec();
    } else if (what == 1) {
        SQLite::Statement update(db, "UPDATE bank SET num = ? WHERE rowid = (SELECT rowid FROM bank ORDER BY rowid "
                                     "LIMIT 1 OFFSET ?)");
        update.bind(1, num);
        update.bind(2, pick(rows));
        update.exec();
    } else {
        SQLite::Statement remove(db, "DELETE FROM bank WHERE rowid = (SELECT rowid FROM bank ORDER BY rowid LIMIT 1 OFFSET ?)");
        remove.bind(1, pick(rows));
        remove.exec();
    }
}

QList<Entry> tableEntries(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT num, name, family, \"add\" FROM bank");
    QList<Entry> entries;
    while (query.executeStep())
        entries << Entry{QString::fromStdString(query.getColumn(0).getString()),
                         QString::fromStdString(query.getColumn(1).getString()),
                         QString::fromStdString(query.getColumn(2).getString()),
                         QString::fromStdString(query.getColumn(3).getString())};
    return sorted(entries);
}

} // namespace

class TestSyncModel : public QObject {
    Q_OBJECT

private slots:
    void randomSequences_data()
    {
        QTest::addColumn<bool>("syncCollection");
        QTest::addColumn<quint64>("fixedSeed"); // 0: a random one, or PHONEBOOK_SYNC_SEED
        QTest::newRow("sync-collection") << true << quint64(0);
        QTest::newRow("no sync-collection") << false << quint64(0);
        // Seeds that once found a fault, replayed every time. 1146920785: a
        // card deleted there whose two entries were changed here (one's
        // address, the other's number), the sync cut off after it sent
        // them again; the next sync took its own card for a new one.
        QTest::newRow("seed 1146920785, no sync-collection") << false << quint64(1146920785);
    }
    void randomSequences()
    {
        QFETCH(bool, syncCollection);
        QFETCH(quint64, fixedSeed);
        const QByteArray given = qgetenv("PHONEBOOK_SYNC_SEED");
        const quint64 first = fixedSeed ? fixedSeed : given.isEmpty() ? std::random_device{}() : given.toULongLong();
        const int steps = qEnvironmentVariableIsSet("PHONEBOOK_SYNC_STEPS") ? qEnvironmentVariableIntValue("PHONEBOOK_SYNC_STEPS") : 200;
        const int runs = fixedSeed || !given.isEmpty() ? 1 : 3;
        for (int r = 0; r < runs; ++r) {
            const quint64 seed = first + quint64(r);
            qInfo("seed %llu (replay with PHONEBOOK_SYNC_SEED=%llu)", seed, seed);
            Run run(seed, syncCollection);
            const QString wrong = run.go(steps);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(wrong)));
        }
    }


    // A card deleted there whose two entries were changed here, one's
    // address and the other's number, is sent again as a card of its own;
    // the sync cut off after any request (its last done or not), the next
    // one completes it: both entries once on each side, nothing left to do.
    void deletedThereSentAgainCutOff_data()
    {
        QTest::addColumn<bool>("syncCollection");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("done");
        for (bool syncCollection : {true, false})
            for (int n = 1; n <= 8; ++n)
                for (bool done : {false, true})
                    QTest::addRow("%s, after %d requests%s", syncCollection ? "sync-collection" : "no sync-collection",
                                  n, done ? ", the last done" : "")
                        << syncCollection << n << done;
    }
    void deletedThereSentAgainCutOff()
    {
        QFETCH(bool, syncCollection);
        QFETCH(int, requests);
        QFETCH(bool, done);
        const QString reza = QStringLiteral("رضا"), nouri = QStringLiteral("نوري");
        TempTable table({{"0911", reza, nouri, "Tehran"}, {"0922", reza, nouri, "Tehran"}});
        MemoryAddressBook book(syncCollection);
        sync::syncTable(table.path(), book);
        QCOMPARE(book.cards().size(), 1);
        {
            SQLite::Database db(table.path().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("UPDATE bank SET \"add\" = 'Qom' WHERE num = '0911'");
            db.exec("UPDATE bank SET num = '0933' WHERE num = '0922'");
        }
        book.erase(book.cards().firstKey().section(u'/', -1));
        book.cutOffAfter(requests, done);
        try {
            sync::syncTable(table.path(), book);
        } catch (const sync::DavError& e) {
            QCOMPARE(e.kind(), sync::DavError::Kind::Unreachable);
        }
        book.cutOffAfter(0, false);
        sync::syncTable(table.path(), book);
        const QList<Entry> expected = sorted({{"0911", reza, nouri, "Qom"}, {"0933", reza, nouri, "Qom"}});
        QList<Entry> there;
        for (const MemoryAddressBook::Stored& card : book.cards())
            there += sync::entriesOfCard(card.data).value_or(QList<Entry>{{"UNREADABLE", {}, {}, {}}});
        QCOMPARE(describe(tableEntries(table.path())), describe(expected));
        QCOMPARE(describe(sorted(there)), describe(expected));
        const SyncReport quiet = sync::syncTable(table.path(), book);
        QCOMPARE(quiet.sent + quiet.received + quiet.deletedHere + quiet.deletedThere + quiet.conflicts + quiet.splits, 0);
    }

    // Three phone books on one address book, and another client changing it
    // too: after each round of changes, one round of syncs, then one quiet
    // round leaves every table and the address book holding the same
    // entries, and a second quiet round changes nothing.
    void severalClients_data()
    {
        QTest::addColumn<bool>("syncCollection");
        QTest::newRow("sync-collection") << true;
        QTest::newRow("no sync-collection") << false;
    }
    void severalClients()
    {
        QFETCH(bool, syncCollection);
        const QByteArray given = qgetenv("PHONEBOOK_SYNC_SEED");
        const quint64 seed = given.isEmpty() ? std::random_device{}() : given.toULongLong();
        qInfo("seed %llu (replay with PHONEBOOK_SYNC_SEED=%llu)", seed, seed);
        std::mt19937_64 rng(seed);
        MemoryAddressBook book(syncCollection);
        QTemporaryDir dir;
        QStringList tables;
        for (int t = 0; t < 3; ++t) {
            tables << dir.filePath(QStringLiteral("phone%1/bank.db").arg(t));
            QVERIFY(QDir().mkpath(QFileInfo(tables.last()).path()));
            TempTable made; // the table as the tool makes it, copied to its place
            QVERIFY(QFile::copy(made.path(), tables.last()));
        }
        int numbers = 0, cards = 0;
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        for (int round = 0; round < 40; ++round) {
            for (const QString& table : tables)
                for (int i = pick(3); i > 0; --i)
                    changeTable(table, rng, numbers);
            for (int i = pick(3); i > 0; --i) {
                const QString file = QStringLiteral("o%1.vcf").arg(++cards);
                const QByteArray num = QByteArray::number(5'000'000 + ++numbers);
                book.write(file, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:o" + QByteArray::number(cards) + "\r\nFN:Dara Daneshvar\r\n"
                                 "N:Daneshvar;Dara;;;\r\nTEL;TYPE=CELL:0914" + num + "\r\nEND:VCARD\r\n");
                if (pick(4) == 0 && !book.cards().isEmpty())
                    book.erase(book.cards().firstKey().section(u'/', -1));
            }
            for (int pass = 0; pass < 3; ++pass) {
                for (const QString& table : tables) {
                    const SyncReport report = sync::syncTable(table, book);
                    trace(QStringLiteral("round %1 pass %2 %3: %4").arg(round).arg(pass).arg(table.section(u'/', -2, -2), report.summary()));
                    if (pass == 2)
                        QVERIFY2(report.sent + report.received + report.deletedHere + report.deletedThere
                                         + report.conflicts + report.splits == 0,
                                 qPrintable(QStringLiteral("seed %1, round %2: %3").arg(seed).arg(round).arg(report.summary())));
                }
                if (pass == 1) {
                    QList<Entry> there;
                    for (const MemoryAddressBook::Stored& card : book.cards())
                        there += sync::entriesOfCard(card.data).value_or(QList<Entry>{{"UNREADABLE", {}, {}, {}}});
                    there = sorted(there);
                    for (const QString& table : tables)
                        QVERIFY2(tableEntries(table) == there,
                                 qPrintable(QStringLiteral("seed %1, round %2: %3 holds %4, the address book %5")
                                                .arg(seed)
                                                .arg(round)
                                                .arg(table, describe(tableEntries(table)), describe(there))));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncModel)
#include "tst_sync_model.moc"
