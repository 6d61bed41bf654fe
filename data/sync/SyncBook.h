#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace SQLite {
class Database;
}

namespace phonebook::sync {

// One entry tied to one number of one card.
struct Link {
    qint64 entry = 0;        // the entry's row id in the table
    QByteArray fingerprint;  // of its four fields when last in step
};

// A card as last seen in step on both sides, and its entries by TEL.
struct KnownCard {
    QString href;
    QByteArray etag;
    QByteArray data;   // the card's text, so a change here keeps what we do not show
    QList<Link> links; // in the card's TEL order
};

// The bookkeeping of sync, in a file of its own beside the table (bank.db
// gives bank.sync.db): the address book it is in step with, its sync token,
// and every card with the entries tied to it. It only ever records what is
// on both sides; a change is recorded after it was written.
class SyncBook {
public:
    // Opens or makes the file. Throws platform::Error.
    explicit SyncBook(const QString& path);
    ~SyncBook();

    static QString pathFor(const QString& tablePath);

    QString url() const;
    QString syncToken() const;
    QByteArray ctag() const;
    // A digest of the table as it was when it was last found in step with
    // the cards recorded here (tableSummary() in Sync.cpp), or empty. Any
    // change to the cards recorded forgets it.
    QByteArray tableSummary() const;
    // Records the address book this file is in step with (the first sync).
    void setUrl(const QString& url);
    // The end of a sync: the token and ctag to go on from, and the table's
    // summary when the table was left in step (else empty), in one transaction.
    void setSyncToken(const QString& token, const QByteArray& ctag, const QByteArray& tableSummary);
    void setTableSummary(const QByteArray& tableSummary);

    // Read from the file the first time they are asked for: a sync that
    // finds nothing changed on either side never needs them.
    const QHash<QString, KnownCard>& cards() const;
    // Records a card as in step (replacing what was known of it), or forgets it.
    void putCard(const KnownCard& card);
    void forgetCard(const QString& href);
    // Changes what is known of a card in memory only, for this sync: entries
    // found again under other row ids are recorded with the card's next change.
    void retie(const KnownCard& card);
    // Many changes in one transaction.
    void begin();
    void commit();

private:
    QString meta(const char* key) const;
    void setMeta(const char* key, const QString& value);
    void forgetSummary();

    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    QHash<QByteArray, QString> meta_; // as read when opened, and as written since
    mutable QHash<QString, KnownCard> cards_;
    mutable bool loaded_ = false;
    bool summaryKept_ = true; // a summary may be recorded in the file
};

// The fingerprint of an entry's four fields as stored (their bytes).
QByteArray fingerprint(const QByteArray& num, const QByteArray& name, const QByteArray& family, const QByteArray& add);

} // namespace phonebook::sync
