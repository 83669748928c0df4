#include "run/run_sequence.h"

#include <new>

#include "check/content_check.h"
#include "listing/listing_collection.h"
#include "listing/listing_parser.h"
#include "listing/listing_reader.h"
#include "core/failure.h"
#include "platform/keyboard_watch.h"
#include "core/run_tally.h"
#include "run/stop_report.h"
#include "run/summary.h"

namespace tw {

void runSequence(Platform& platform) {
  Console& console = platform.console;
  RunTally tally;
  console.printLine(kBannerTitle);
  console.printLine(kBannerVersion);
  console.printLine(kBannerWebPage);
  tally.fixedCount = 0;

  collectListing(platform);

  {
    auto listing = openCombinedListing(platform.folder);
    tally.total = 0;
    tally.gifCount = 0;
    tally.jpgCount = 0;
    // Short names are resolved against the folder as the listing saw it, so
    // that renames during the loop cannot shift them.
    platform.folder.freezeNames();
    ContentCheck check(platform);
    for (;;) {
      stepCheck();
      if (listing.atEnd()) break;
      const auto entry = parseListingLine(listing.readLine());
      if (entry) check.checkEntry(*entry, tally);
    }
    listing.close();
  }

  printSummary(platform, tally);
}

int runProgram(Platform& platform) {
  try {
    try {
      runSequence(platform);
      return 0;
    } catch (const std::bad_alloc&) {
      failureStop(FailureCode::kOutOfStringSpace, Place{0x0001, 0x0001});
    }
  } catch (const FailureStop& stop) {
    writeFailureReport(platform.console, stop.code(), stop.where());
  } catch (const Interruption&) {
    writeInterruption(platform.console);
  }
  endAfterStop(platform.console);
  return 0;
}

}  // namespace tw
