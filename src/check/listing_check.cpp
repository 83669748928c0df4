#include "check/listing_check.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check/content_check.h"
#include "check/look_ahead.h"
#include "check/report.h"
#include "core/failure.h"
#include "core/positions.h"
#include "dos/dos_names.h"
#include "listing/listing_parser.h"

namespace tw {
namespace {

constexpr Place kParseNoMemory = placeOf(Position::kParseNoMemory);

// A listing longer than this many entries has the pictures of the rest
// looked at ahead on a few threads; the first ones, and every small folder,
// are probed by the loop alone, which starts no thread. Starting the
// threads costs less than a hundred probes (a folder of 2,000 pictures took
// a fifth less time with looks from its first entry on), so this is only
// as high as keeps small folders free of threads.
constexpr std::size_t kLookAheadFrom = 256;
// Threads that look ahead: over 20,000 pictures 3 took the run to 1.6
// times the least work, 4 to 1.4, 6 to 1.2, 8 again to 1.3 (their opens
// then wait for each other in the folder). How many items they may be
// ahead of the loop bounds the memory whatever the size of the folder.
constexpr unsigned kLookThreads = 6;
constexpr std::size_t kLookWindow = 256;
// Where the run changes the folder again before the looks of one window
// are used (a rename every few entries), nearly every look is stale by its
// turn and the loop probes again what the threads opened, while their
// opens slow the renames down: the looks rest until this many lines have
// passed without a change.
constexpr std::size_t kLookRest = 1024;

bool gLookBeforeActing = false;

// The loop over the rest of the listing with looks ahead. It reads and
// parses lines ahead with the one reader, queues a look at each entry's
// picture and still takes the entries one by one in the listing's order,
// each as the loop alone would: an entry whose look found a picture that
// needs no report is done from the look (nothing happens to it either
// way); every other one is probed afresh by checkEntry, which does all
// there is to do. A failure met while reading ahead is raised where the
// loop alone would have met it, after the entries before it; a Ctrl-C the
// reader's stepCheck took, at the loop's next check.
class LookingLoop {
 public:
  LookingLoop(PictureLooks& targets, ListingReader& listing, ContentCheck& check, LookAhead& looks)
      : targets_(targets), listing_(listing), check_(check), looks_(looks), lines_(looks.window()) {}

  void run(RunTally& tally) {
    for (;;) {
      // Refilled by halves: one wake-up of the threads for many lines.
      if (!readerDone_ && end_ - first_ <= lines_.size() / 2) readAhead();
      if (interrupted_) throw Interruption();
      stepCheck();
      if (first_ == end_) return;
      Line& line = lines_[first_ % lines_.size()];
      if (line.failure) std::rethrow_exception(line.failure);
      std::optional<PictureLook> look = line.queued ? looks_.take(first_) : std::nullopt;
      ++first_;
      if (line.entry) check(*line.entry, look, line.names, tally);
    }
  }

 private:
  struct Line {
    std::optional<ListingEntry> entry;
    std::exception_ptr failure;  // met instead of this line
    bool queued = false;         // a look at its picture is queued
    std::uint64_t names = 0;     // files created when it was queued
  };

  void readAhead() {
    while (!readerDone_ && end_ - first_ < lines_.size()) {
      Line& line = lines_[end_ % lines_.size()];
      line = Line{};
      try {
        if (listing_.atEnd()) {
          readerDone_ = true;
          break;
        }
        const std::string text = listing_.readLine();
        line.entry = stopOnShortage(kParseNoMemory, [&] { return parseListingLine(text); });
      } catch (const Interruption&) {
        // The request is taken: raised again at the loop's next check.
        interrupted_ = true;
        readerDone_ = true;
        break;
      } catch (...) {
        line.failure = std::current_exception();
        readerDone_ = true;
        ++end_;
        break;
      }
      queue(line);
      ++end_;
    }
    looks_.wake();
    if (gLookBeforeActing) looks_.waitUntilLooked();
  }

  // A look only at what the probe would open: a name it refuses stops the
  // run in checkEntry.
  void queue(Line& line) {
    if (end_ < restUntil_) return;
    if (!line.entry || line.entry->shortName.empty() || !dos::mayBeShortName(line.entry->shortName)) return;
    try {
      std::optional<std::string> target = targets_.target(line.entry->shortName, line.entry->longName);
      if (!target) return;
      looks_.queue(end_, *target);
      line.queued = true;
      line.names = created_;
    } catch (const std::bad_alloc&) {
      // No look for this entry: the loop probes it.
    }
  }

  void check(const ListingEntry& entry, const std::optional<PictureLook>& look, std::uint64_t names,
             RunTally& tally) {
    // A look stands for the probe only while the name still means the file
    // it looked at.
    if (look && names == created_) {
      RunTally scratch;
      if (!carriesMessage(entry, classifyHeader(look->head, scratch))) {
        check_.checkLooked(entry, *look, tally);
        return;
      }
    }
    check_.checkEntry(entry, tally);
    // Whatever it did (a create, a delete, a rename by an interpreter that
    // may do anything) may have changed what a look begun before found.
    if (check_.lastEffects().folder) {
      looks_.change();
      // first_ is one past this entry's line.
      if (changed_ && first_ - lastChange_ <= lines_.size()) restUntil_ = first_ + kLookRest;
      changed_ = true;
      lastChange_ = first_;
    }
    if (check_.lastEffects().names) ++created_;
  }

  PictureLooks& targets_;
  ListingReader& listing_;
  ContentCheck& check_;
  LookAhead& looks_;
  std::vector<Line> lines_;
  std::size_t first_ = 0;  // the next line to take
  std::size_t end_ = 0;    // one past the last line read
  // No look is queued for a line before restUntil_; lastChange_ is first_
  // at the last change, if any (changed_).
  std::size_t restUntil_ = 0;
  std::size_t lastChange_ = 0;
  bool changed_ = false;
  std::uint64_t created_ = 0;
  bool readerDone_ = false;
  bool interrupted_ = false;
};

// Threads for the looks, when the machine has a core to spare for them.
unsigned lookThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  return std::min(kLookThreads, cores - 1);
}

// The loop alone, line by line, until `most` entries are checked; false
// when the listing ended first.
bool checkAlone(ListingReader& listing, ContentCheck& check, RunTally& tally, std::size_t most) {
  for (std::size_t entries = 0;;) {
    stepCheck();
    if (listing.atEnd()) return false;
    if (entries == most) return true;
    const std::string line = listing.readLine();
    const auto entry = stopOnShortage(kParseNoMemory, [&] { return parseListingLine(line); });
    if (entry) {
      check.checkEntry(*entry, tally);
      ++entries;
    }
  }
}

}  // namespace

void checkListing(Platform& platform, ListingReader& listing, RunTally& tally) {
  ContentCheck check(platform);
  if (!checkAlone(listing, check, tally, kLookAheadFrom)) return;
  // Between two entries, so no picture is open when the threads copy the
  // table of descriptors.
  PictureLooks* const offered = platform.folder.looks();
  const unsigned threads = offered != nullptr ? lookThreads() : 0;
  const std::unique_ptr<LookAhead> looks = threads > 0 ? LookAhead::start(*offered, threads, kLookWindow) : nullptr;
  if (looks)
    LookingLoop(*offered, listing, check, *looks).run(tally);
  else
    checkAlone(listing, check, tally, std::numeric_limits<std::size_t>::max());
}

void lookBeforeActingForTesting(bool on) { gLookBeforeActing = on; }

}  // namespace tw
