/*
 * Keeps in an SQLite file what both sides of a sync last agreed on, with a copy in memory that
 * answers the reads. Opening the file checks its version, creates or migrates the tables and reads
 * the small settings; the cards and their links are loaded at the first call that needs them.
 * Changes go to the file first and then to the copy, except for retie(), which touches the copy
 * alone. Changing a recorded card first drops the table summary. begin() and commit() group
 * several card changes, while setSyncToken() opens its own transaction and so must be called
 * outside such a group.
 */
#include "data/sync/SyncBook.h"

#include "platform/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace phonebook::sync {

namespace {

// The layout's version, in the file's user_version. 0 is the layout from
// before it was recorded, the same tables as version 1: migrated by
// recording the version. A file of a later version is refused, not read.
constexpr int kSchemaVersion = 1;

// IF NOT EXISTS lets this run over a version 0 file, whose tables are already there. In links, tel
// is the position in KnownCard::links counted from 0, not a phone number.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS cards(href TEXT PRIMARY KEY, etag BLOB NOT NULL, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS links(href TEXT NOT NULL REFERENCES cards(href) ON DELETE CASCADE,"
    " tel INTEGER NOT NULL, entry INTEGER NOT NULL, fingerprint BLOB NOT NULL, PRIMARY KEY(href, tel));";

// Makes a deep copy, because SQLite's pointer to the blob is good only until the statement steps
// again or is reset.
QByteArray bytes(const SQLite::Column& column)
{
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

} // namespace

QByteArray fingerprint(const QByteArray& num, const QByteArray& name, const QByteArray& family, const QByteArray& add)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray* field : {&num, &name, &family, &add}) {
        // The length prefix keeps field borders apart: "ab", "c" is hashed as 2:ab1:c, but "a",
        // "bc" as 1:a2:bc. Any change to this form, the field order or the 16 bytes kept makes
        // fingerprints already stored stop matching.
        const QByteArray length = QByteArray::number(field->size()) + ':';
        hash.addData(length);
        hash.addData(*field);
    }
    return hash.result().left(16);
}

QString SyncBook::pathFor(const QString& tablePath)
{
    const QFileInfo table(tablePath);
    QString base = table.fileName();
    // The test is case-sensitive: "bank.DB" keeps its ending and gives "bank.DB.sync.db".
    if (base.endsWith(QStringLiteral(".db")))
        base.chop(3);
    return table.dir().filePath(base + QStringLiteral(".sync.db"));
}

SyncBook::SyncBook(const QString& path) : path_(path)
{
    try {
        db_ = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db_->setBusyTimeout(5000);
        // Checked before the journal mode or the tables are touched, so a file that is refused
        // keeps its layout.
        const int version = db_->execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion)
            throw platform::Error(QStringLiteral("%1 was written by a later version of this program (its bookkeeping "
                                                 "version %2, this one reads up to %3): sync with that version, or "
                                                 "move the file away to start over")
                                      .arg(path)
                                      .arg(version)
                                      .arg(kSchemaVersion));
        // foreign_keys holds for this connection only and is ignored inside a transaction, so it
        // has to be set on each opening and before the migration begins.
        db_->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
        if (version < kSchemaVersion) {
            // Tables and version number are committed together; if a statement throws, the
            // destructor rolls both back and the next opening migrates again.
            SQLite::Transaction migrate(*db_);
            db_->exec(kSchema);
            db_->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            migrate.commit();
        }
        // One read, so what it says of the address book, the token, the ctag
        // and the table hangs together even while another sync writes.
        SQLite::Statement meta(*db_, "SELECT key, value FROM meta");
        while (meta.executeStep())
            meta_.insert(QByteArray(meta.getColumn(0).getText()), QString::fromStdString(meta.getColumn(1).getString()));
    } catch (const SQLite::Exception& e) {
        throw platform::Error(QStringLiteral("cannot use the sync bookkeeping %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

const QHash<QString, KnownCard>& SyncBook::cards() const
{
    if (loaded_)
        return cards_;
    try {
        SQLite::Statement cards(*db_, "SELECT href, etag, data FROM cards");
        while (cards.executeStep()) {
            KnownCard card;
            card.href = QString::fromStdString(cards.getColumn(0).getString());
            card.etag = bytes(cards.getColumn(1));
            card.data = bytes(cards.getColumn(2));
            cards_.insert(card.href, card);
        }
        // Ordering by tel restores the list order that putCard() numbered, since links are
        // appended as they are read.
        SQLite::Statement links(*db_, "SELECT href, entry, fingerprint FROM links ORDER BY href, tel");
        while (links.executeStep()) {
            auto card = cards_.find(QString::fromStdString(links.getColumn(0).getString()));
            if (card != cards_.end())
                card->links << Link{links.getColumn(1).getInt64(), bytes(links.getColumn(2))};
        }
    } catch (const SQLite::Exception& e) {
        // Drops a half-read set. With loaded_ still false, the next call reads everything afresh.
        cards_.clear();
        throw platform::Error(QStringLiteral("cannot use the sync bookkeeping %1: %2").arg(path_, QString::fromUtf8(e.what())));
    }
    loaded_ = true;
    return cards_;
}

void SyncBook::retie(const KnownCard& card)
{
    // Loads first, because a later load would overwrite the changed card with the file's version.
    cards();
    cards_.insert(card.href, card);
}

// Defined here, where SQLite::Database is a complete type, as the unique_ptr needs it to delete
// the database.
SyncBook::~SyncBook() = default;

QString SyncBook::meta(const char* key) const { return meta_.value(QByteArray(key)); }

void SyncBook::setMeta(const char* key, const QString& value)
{
    SQLite::Statement write(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
    write.bind(1, key);
    write.bind(2, value.toStdString());
    write.exec();
    meta_.insert(QByteArray(key), value);
}

QString SyncBook::url() const { return meta("url"); }
QString SyncBook::syncToken() const { return meta("sync-token"); }
QByteArray SyncBook::ctag() const { return meta("ctag").toUtf8(); }
// The digest is binary and the value column is text, hence the hex. A missing key gives an empty
// array.
QByteArray SyncBook::tableSummary() const { return QByteArray::fromHex(meta("table-summary").toLatin1()); }
void SyncBook::setUrl(const QString& url) { setMeta("url", url); }

void SyncBook::setSyncToken(const QString& token, const QByteArray& ctag, const QByteArray& tableSummary)
{
    begin();
    setMeta("sync-token", token);
    setMeta("ctag", QString::fromUtf8(ctag));
    setMeta("table-summary", QString::fromLatin1(tableSummary.toHex()));
    commit();
    summaryKept_ = true;
}

void SyncBook::setTableSummary(const QByteArray& tableSummary)
{
    setMeta("table-summary", QString::fromLatin1(tableSummary.toHex()));
    summaryKept_ = true;
}

// Before the cards recorded change, in the same transaction: the summary
// speaks for the cards as they were.
void SyncBook::forgetSummary()
{
    // Spares a DELETE for each further card once the summary is gone. The flag starts out true
    // because the file may hold one from an earlier sync.
    if (!summaryKept_)
        return;
    db_->exec("DELETE FROM meta WHERE key = 'table-summary'");
    meta_.remove("table-summary");
    summaryKept_ = false;
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
// halfway through the changes.
void SyncBook::begin() { db_->exec("BEGIN IMMEDIATE"); }
void SyncBook::commit() { db_->exec("COMMIT"); }

void SyncBook::putCard(const KnownCard& card)
{
    cards();
    forgetSummary();
    const std::string href = card.href.toStdString();
    // The old links go first, so a card that went from three numbers to two leaves no row behind
    // for tel 2.
    SQLite::Statement forget(*db_, "DELETE FROM links WHERE href = ?");
    forget.bind(1, href);
    forget.exec();
    // The card's row must exist before its links are inserted, as they refer to it by foreign key.
    SQLite::Statement write(*db_, "INSERT OR REPLACE INTO cards(href, etag, data) VALUES (?, ?, ?)");
    write.bind(1, href);
    write.bind(2, card.etag.constData(), int(card.etag.size()));
    write.bind(3, card.data.constData(), int(card.data.size()));
    write.exec();
    SQLite::Statement link(*db_, "INSERT INTO links(href, tel, entry, fingerprint) VALUES (?, ?, ?, ?)");
    for (qsizetype i = 0; i < card.links.size(); ++i) {
        // A statement that has run must be reset before it takes new values.
        link.reset();
        link.bind(1, href);
        link.bind(2, int64_t(i));
        link.bind(3, int64_t(card.links[i].entry));
        link.bind(4, card.links[i].fingerprint.constData(), int(card.links[i].fingerprint.size()));
        link.exec();
    }
    cards_.insert(card.href, card);
}

// An href that is not recorded matches no rows, but the summary is dropped all the same.
void SyncBook::forgetCard(const QString& href)
{
    cards();
    forgetSummary();
    SQLite::Statement forget(*db_, "DELETE FROM cards WHERE href = ?");
    forget.bind(1, href.toStdString());
    forget.exec();
    SQLite::Statement links(*db_, "DELETE FROM links WHERE href = ?");
    links.bind(1, href.toStdString());
    links.exec();
    cards_.remove(href);
}

} // namespace phonebook::sync
