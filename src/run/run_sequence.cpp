#include "run/run_sequence.h"

#include <new>

#include "check/listing_check.h"
#include "core/failure.h"
#include "core/positions.h"
#include "core/run_tally.h"
#include "listing/listing_collection.h"
#include "listing/listing_reader.h"
#include "run/stop_report.h"
#include "run/summary.h"

namespace tw {
namespace {

constexpr Place kUnforeseenShortage = placeOf(Position::kUnforeseenShortage);
constexpr Place kFreezeNoMemory = placeOf(Position::kFreezeNoMemory);

}  // namespace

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
    if (platform.folder.freezeNames() == FileError::kNoMemory)
      failureStop(FailureCode::kOutOfStringSpace, kFreezeNoMemory);
    checkListing(platform, listing, tally);
    listing.close();
  }

  printSummary(platform, tally);
  // A Ctrl-C during the last step has no next step to be seen before.
  stepCheck();
}

int runProgram(Platform& platform) {
  try {
    try {
      runSequence(platform);
      return 0;
    } catch (const std::bad_alloc&) {
      // Every step that can run short of memory stops the run at a place of
      // its own; this one is for a shortage none of them foresaw.
      failureStop(FailureCode::kOutOfStringSpace, kUnforeseenShortage);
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
