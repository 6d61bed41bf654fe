#pragma once

#include <QString>

#include <functional>

namespace platform::dav {
class CardDavClient;
}

namespace phonebook::sync {

class AddressBook;

struct SyncOptions {
    bool dryRun = false; // find out what would change on each side, change nothing
    // Called as the cards changed there are taken: how many of them so far, of how many.
    std::function<void(qint64 done, qint64 total)> progress;
};

struct SyncReport {
    bool dryRun = false;
    qint64 sent = 0;        // entries written to the server (new or changed)
    qint64 received = 0;    // entries added or changed here
    qint64 deletedHere = 0; // entries deleted here because their card or number went there
    qint64 deletedThere = 0; // cards deleted there, or numbers taken out of cards
    qint64 conflicts = 0;   // cards changed on both sides, kept as two
    qint64 splits = 0;      // cards whose entries were changed to different people, each kept as a card
    qint64 unreadable = 0;  // cards there that are not vCard as this program reads it, left alone
    int requests = 0;

    // "sync: 12 entries sent, 3 received, 1 deleted here, 2 deleted there, 1 conflict kept as two entries, 1 card split"
    QString summary() const;
};

// Brings the phone-book file at `tablePath` and the address book the client
// talks to into step, both ways, keeping the bookkeeping in
// SyncBook::pathFor(tablePath). Throws platform::Error (the client's
// DavError among them); what was done before is kept on both sides and
// recorded, and the next sync goes on from there.
SyncReport syncTable(const QString& tablePath, platform::dav::CardDavClient& client, const SyncOptions& options = {});
// The same with any address book (the tests' in memory among them).
SyncReport syncTable(const QString& tablePath, AddressBook& there, const SyncOptions& options = {});

} // namespace phonebook::sync
