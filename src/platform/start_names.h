// The names of the folder as the program reads them at its start: the
// table the run's aliases are fixed by (dos/run_aliases.h, through the run
// index), kept for the freeze after the listing and the names looked up
// before it, so that the run reads the folder once: the folder is watched
// from before that read on, and the table is brought up to date with what
// changed in it meanwhile (the run's own listings, and whatever another
// program did), the names that came getting aliases no name of the run has
// had. Without a watch, or on any doubt, the freeze reads the folder afresh,
// with the run's aliases.
//
// Only the system's report of the changes is trusted, never anything
// another process could write: the watch is the program's own descriptor
// (inotify on Linux), and a file system on which the system may not see
// every change (a network or FUSE one, overlayfs) is not watched. Without
// such a watch (other systems, Windows) there is nothing to keep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/file_error.h"
#include "os/file_id.h"
#include "dos/dos_view.h"
#include "dos/kept_names.h"

namespace tw {

class RunIndex;

// Whether the watch sees every change of a folder on a file system of this
// type (statfs's f_type on Linux): only where every change passes through
// this system's kernel. False on any other system.
bool watchSeesEveryChangeOn(std::uint64_t fileSystemType);

class StartNames {
 public:
  ~StartNames();
  StartNames(const StartNames&) = delete;
  StartNames& operator=(const StartNames&) = delete;

  // For the folder of `view`, watched where the system gives a watch that
  // sees every change of its entries; nullptr when the folder cannot be
  // told.
  static std::unique_ptr<StartNames> begin(const dos::DosView& view);
  // True while the folder is watched.
  bool watching() const { return fd_ >= 0; }

  // The one read at the start: `visit` gets every name of the folder as
  // DosView::eachName gives it, and the table of the visible entries' names
  // is kept.
  FileError read(const dos::DosView& view, const std::function<void(std::string_view)>& visit);
  // True when the read gave the table.
  bool hasTable() const { return table_.has_value(); }

  // Puts the kept table in order and gives its aliases beside the run, on a
  // thread of its own, while the program waits for its first commands,
  // and then fixes the run's aliases by it in `index` (when there is one,
  // which must outlive this).
  // Done here and now where no thread can be had, or where the index cannot
  // hold an interpreter back until they are fixed. Called once what else
  // the read gave is done with, so that the two do not take up memory at
  // once.
  void finishBeside(RunIndex* index);
  // Waits until that is done: before the program itself uses the run's
  // aliases.
  void settle();

  // The entry `name` means in the folder `now` is open on, as
  // DosView::resolve gives it with the run's aliases (alias left empty),
  // for the steps before the freeze: the exact name on disk is looked up
  // as there, and a name in another letter case or an alias is found in
  // the kept table brought up to date, when it can tell; else the folder is
  // read, as resolve does. The kept table stays whole for take().
  Result<dos::DosEntry> resolve(const dos::DosView& now, std::string_view name);

  // The table for the freeze, for the folder `now` is open on: the one read
  // at the start with every entry changed since taken in; nullopt when it
  // cannot be told to resolve as the folder read afresh with the run's
  // aliases now would (then read the folder). Once only.
  std::optional<dos::KeptNames> take(const dos::DosView& now);

  // At most this many changed names are taken in; more, and the folder is
  // read afresh.
  static constexpr std::size_t kMostChanges = 256;

  // A seam for tests: called each time the kept table is brought up to
  // date (in resolve() and take()), after the changed names have been
  // looked at, before the last look at the watch.
  void whenLookedAt(std::function<void()> hook) { lookedAt_ = std::move(hook); }
  // A seam for tests: run first on every thread the kept names start
  // beside the run, with which one it is, as another thread of the process
  // would be there.
  enum class Beside { kFinishing, kClosing };
  static void setBesideForTesting(std::function<void(Beside thread)> hook);

 private:
  StartNames() = default;

  // The back-end's (posix_start_names.cpp, win32_start_names.cpp).
  // Watches the folder of `view` for entries added, removed or renamed, by
  // any process; false when it cannot.
  bool startWatching(const dos::DosView& view);
  // The identity of the folder `view` is open on.
  static std::optional<FileId> folderOf(const dos::DosView& view);
  // The names of the entries changed since the watch began or the last
  // call, each at least once; false when the watch can no longer tell (a
  // change was lost, the folder itself was moved or removed, too many
  // names).
  bool drainChanges(std::vector<std::string>& names);
  void stopWatching();
  // True when a symbolic link stands under `name` that `view` does not see
  // (its target missing, or neither a file nor a folder): what it points to
  // can come elsewhere, and the view see it, without any entry of this
  // folder changing.
  static bool mayComeUnseen(const dos::DosView& view, std::string_view name);

  // The one home of what the kept names can tell: brings kept_ up to date
  // with every change the watch has seen, and answers true when it now
  // resolves every name as a table read afresh from `now` with the run's
  // aliases would. False when it cannot tell now: given up for good
  // (giveUp) when it never can again, kept with the names still to be
  // looked at when a change overtook the look.
  bool catchUp(const dos::DosView& now);
  void giveUp();
  // Runs the seam of setBesideForTesting, if set.
  static void besideSeam(Beside thread);

  int fd_ = -1;
  FileId folder_;
  // The read held only what cannot change without an entry of the folder
  // changing: no link, no entry of a kind the folder does not tell.
  bool steady_ = false;
  std::optional<dos::NameTable> table_;
  // Put in order, when finishing: set by finishing_ before it ends.
  enum class Order { kNotYet, kFinished, kFailed };
  void finish();
  std::thread finishing_;
  Order order_ = Order::kNotYet;
  RunIndex* index_ = nullptr;  // where the run's aliases were fixed
  // The table once put in order, brought up to date by catchUp.
  std::optional<dos::KeptNames> kept_;
  // Every name changed since the read, once each (at most kMostChanges).
  std::set<std::string, std::less<>> changedSoFar_;
  // Names changed again while they were looked at: looked at next time.
  std::vector<std::string> unsettled_;
  std::function<void()> lookedAt_;
};

}  // namespace tw
