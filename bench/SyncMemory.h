#pragma once

#include <QString>

namespace bench {

// Peak memory of `phonebook-db sync` (the program at `tool`, a process of
// its own, so that the figure is the sync's alone) against a server on
// 127.0.0.1 that answers one request with 1 GiB: the collection's state,
// the listing of the cards (a card listed over and over) and a multiget (one
// card without end), against the same sync of an address book of ten
// cards. Prints "sync_peak_rss_mb/1GiB:REQUEST ours_mb baseline_mb ratio",
// and how much of each answer the server got to send. Returns non-zero when
// a sync did not end as it should (1 for the first two, set aside for the
// third).
int measureSyncMemory(const QString& tool);

} // namespace bench
