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

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS cards(href TEXT PRIMARY KEY, etag BLOB NOT NULL, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS links(href TEXT NOT NULL REFERENCES cards(href) ON DELETE CASCADE,"
    " tel INTEGER NOT NULL, entry INTEGER NOT NULL, fingerprint BLOB NOT NULL, PRIMARY KEY(href, tel));";

QByteArray bytes(const SQLite::Column& column)
{
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

} // namespace

QByteArray fingerprint(const QByteArray& num, const QByteArray& name, const QByteArray& family, const QByteArray& add)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray* field : {&num, &name, &family, &add}) {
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
    if (base.endsWith(QStringLiteral(".db")))
        base.chop(3);
    return table.dir().filePath(base + QStringLiteral(".sync.db"));
}

SyncBook::SyncBook(const QString& path)
{
    try {
        db_ = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db_->setBusyTimeout(5000);
        db_->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
        db_->exec(kSchema);
        SQLite::Statement cards(*db_, "SELECT href, etag, data FROM cards");
        while (cards.executeStep()) {
            KnownCard card;
            card.href = QString::fromStdString(cards.getColumn(0).getString());
            card.etag = bytes(cards.getColumn(1));
            card.data = bytes(cards.getColumn(2));
            cards_.insert(card.href, card);
        }
        SQLite::Statement links(*db_, "SELECT href, entry, fingerprint FROM links ORDER BY href, tel");
        while (links.executeStep()) {
            auto card = cards_.find(QString::fromStdString(links.getColumn(0).getString()));
            if (card != cards_.end())
                card->links << Link{links.getColumn(1).getInt64(), bytes(links.getColumn(2))};
        }
    } catch (const SQLite::Exception& e) {
        throw platform::Error(QStringLiteral("cannot use the sync bookkeeping %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

SyncBook::~SyncBook() = default;

QString SyncBook::meta(const char* key) const
{
    SQLite::Statement query(*db_, "SELECT value FROM meta WHERE key = ?");
    query.bind(1, key);
    return query.executeStep() ? QString::fromStdString(query.getColumn(0).getString()) : QString();
}

void SyncBook::setMeta(const char* key, const QString& value)
{
    SQLite::Statement write(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
    write.bind(1, key);
    write.bind(2, value.toStdString());
    write.exec();
}

QString SyncBook::url() const { return meta("url"); }
QString SyncBook::syncToken() const { return meta("sync-token"); }
QByteArray SyncBook::ctag() const { return meta("ctag").toUtf8(); }
void SyncBook::setUrl(const QString& url) { setMeta("url", url); }

void SyncBook::setSyncToken(const QString& token, const QByteArray& ctag)
{
    begin();
    setMeta("sync-token", token);
    setMeta("ctag", QString::fromUtf8(ctag));
    commit();
}

void SyncBook::begin() { db_->exec("BEGIN IMMEDIATE"); }
void SyncBook::commit() { db_->exec("COMMIT"); }

void SyncBook::putCard(const KnownCard& card)
{
    const std::string href = card.href.toStdString();
    SQLite::Statement forget(*db_, "DELETE FROM links WHERE href = ?");
    forget.bind(1, href);
    forget.exec();
    SQLite::Statement write(*db_, "INSERT OR REPLACE INTO cards(href, etag, data) VALUES (?, ?, ?)");
    write.bind(1, href);
    write.bind(2, card.etag.constData(), int(card.etag.size()));
    write.bind(3, card.data.constData(), int(card.data.size()));
    write.exec();
    SQLite::Statement link(*db_, "INSERT INTO links(href, tel, entry, fingerprint) VALUES (?, ?, ?, ?)");
    for (qsizetype i = 0; i < card.links.size(); ++i) {
        link.reset();
        link.bind(1, href);
        link.bind(2, int64_t(i));
        link.bind(3, int64_t(card.links[i].entry));
        link.bind(4, card.links[i].fingerprint.constData(), int(card.links[i].fingerprint.size()));
        link.exec();
    }
    cards_.insert(card.href, card);
}

void SyncBook::forgetCard(const QString& href)
{
    SQLite::Statement forget(*db_, "DELETE FROM cards WHERE href = ?");
    forget.bind(1, href.toStdString());
    forget.exec();
    SQLite::Statement links(*db_, "DELETE FROM links WHERE href = ?");
    links.bind(1, href.toStdString());
    links.exec();
    cards_.remove(href);
}

} // namespace phonebook::sync
