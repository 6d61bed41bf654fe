#pragma once

#include "data/sync/AddressBook.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace testing_support {

// An address book held in memory, for deciding and acting without a server:
// cards by href with ETags, a ctag, sync tokens over a log of changes (or
// none, as a server without sync-collection), and the ways a real one fails:
// cut off after a number of requests (the last done or not), and another
// client writing while the sync runs.
class MemoryAddressBook final : public phonebook::sync::AddressBook {
public:
    struct Stored {
        QByteArray etag;
        QByteArray data;
    };

    explicit MemoryAddressBook(bool syncCollection = true) : syncCollection_(syncCollection) {}

    // --- What another client does, straight on the cards (no request) ----
    // Puts a card (new or over the one there) at the file name `file`.
    void write(const QString& file, const QByteArray& vcard);
    void erase(const QString& file);
    const QMap<QString, Stored>& cards() const { return cards_; } // by href
    // The server forgets every sync token it gave.
    void forgetTokens() { forgotten_ = log_.size(); }

    // --- Faults ----------------------------------------------------------
    // The `count`-th request from now fails as a connection cut off; the
    // request itself is done first when `done` is true (the answer lost).
    void cutOffAfter(int count, bool done);
    // Calls `call` just before the `count`-th request from now is answered.
    void beforeRequest(int count, std::function<void()> call);

    // --- The address book, as the sync sees it ----------------------------
    QString url() const override { return QStringLiteral("memory://book/"); }
    phonebook::sync::CollectionState state(bool withSyncToken) override;
    phonebook::sync::Changes changesSince(const QString& syncToken) override;
    QList<phonebook::sync::Resource> list() override;
    QList<phonebook::sync::Card> fetch(const QStringList& hrefs) override;
    QByteArray put(const QString& href, const QByteArray& vcard, const QByteArray& ifMatch) override;
    void remove(const QString& href, const QByteArray& ifMatch) override;
    QString hrefFor(const QString& uid) const override;
    int requests() const override { return requests_; }

    static QString hrefOf(const QString& file) { return QStringLiteral("/book/") + file; }

private:
    // Counts a request, runs what was to happen before it; false when it is cut off before it is done.
    void request();
    void afterRequest();
    void changed(const QString& href);
    QString token() const { return QStringLiteral("t%1").arg(log_.size()); }

    bool syncCollection_;
    QMap<QString, Stored> cards_;
    QList<QString> log_; // the href each change was to, in order
    qsizetype forgotten_ = 0;
    int version_ = 0;
    int requests_ = 0;
    int cutAt_ = 0; // the request number that is cut off, or 0
    bool cutDone_ = false;
    int callAt_ = 0;
    std::function<void()> call_;
};

} // namespace testing_support
