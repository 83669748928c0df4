// The loop over the combined listing: every entry checked in the listing's
// order, as the content check does it; over a long listing with the
// pictures looked at ahead on a few threads.
#pragma once

#include "core/run_tally.h"
#include "listing/listing_reader.h"
#include "platform/platform.h"

namespace tw {

// Checks every entry `listing` has left, counting into `tally`. Ends in
// FailureStop or Interruption as the loop alone would, at the same entry:
// a failure met while reading ahead is raised after the entries before it,
// a Ctrl-C that the reader's stepCheck took at the loop's next check. No
// picture is open and no look under way when it leaves.
void checkListing(Platform& platform, ListingReader& listing, RunTally& tally);

// For tests: with `on`, the loop over a long listing waits, each time it
// has read lines ahead, until the looks at their pictures are done, so that
// they surely come before what the entries ahead of them do.
void lookBeforeActingForTesting(bool on);

}  // namespace tw
