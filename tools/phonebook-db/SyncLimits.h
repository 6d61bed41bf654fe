#pragma once

#include "platform/dav/CardDavClient.h"

namespace phonebook::tool {

// The sync's limits on what a server sends (platform::dav::Limits), as
// given, each or none, in PHONEBOOK_SYNC_LIMITS: comma-separated NAME=N,
// sizes in bytes (listing, cards, multiget, card, answer), times in seconds
// (silence, deadline), e.g. "deadline=2,card=65536". Tests make them small
// to meet them quickly; throws platform::Error for a setting it cannot read.
platform::dav::Limits syncLimits();

} // namespace phonebook::tool
