/*
 * Turns a mode's file type into an entry kind, and holds the process-wide test flag that
 * forEachEntry reads once at the start of each folder read.
 */
#include "os/posix_folder_read.h"

#include <atomic>

namespace tw::os {

namespace {
std::atomic<bool> untoldForTesting{false};
}  // namespace

void setKindsUntoldForTesting(bool untold) { untoldForTesting.store(untold, std::memory_order_relaxed); }
bool kindsUntold() { return untoldForTesting.load(std::memory_order_relaxed); }

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace tw::os
