#include "os/name_steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tw::os {

namespace {

constexpr FileError kOk = FileError::kNone;

bool noReplaceRefused = false;
std::function<void(Step, std::string_view)> betweenSteps;

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The first aside name of `name` under which nothing stands.
Result<std::string> freeAsideName(int folderFd, std::string_view name) {
  for (unsigned attempt = 0; attempt < 10; ++attempt) {
    std::string aside = asideName(name, attempt);
    struct stat st {};
    if (fstatat(folderFd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return {{}, fileErrorFromErrno(errno)};
    return {std::move(aside), kOk};
  }
  return {{}, FileError::kExists};
}

}  // namespace

int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to) {
  if (noReplaceRefused) return EINVAL;
  return renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool noReplaceUnknown(int err) { return err == EINVAL || err == ENOSYS; }

void runBetweenSteps(Step step, std::string_view name) {
  if (betweenSteps) betweenSteps(step, name);
}

void setBetweenStepsForTesting(std::function<void(Step, std::string_view)> hook) { betweenSteps = std::move(hook); }

void setNoReplaceRefusedForTesting(bool refused) { noReplaceRefused = refused; }

std::string asideName(std::string_view name, unsigned attempt) {
  constexpr std::size_t kMaxNameLength = 255;
  static const std::string pid = std::to_string(getpid());
  std::string ending = ".typwacht-" + pid;
  if (attempt > 0) ending += "-" + std::to_string(attempt);
  return std::string(name.substr(0, kMaxNameLength - ending.size())) + ending;
}

Result<std::string> moveAside(int folderFd, std::string_view name, bool* refusedNoReplace) {
  const std::string source(name);
  for (unsigned attempt = 0; attempt < 10; ++attempt) {
    std::string aside = asideName(name, attempt);
    // Where the tests have the system refuse, nothing is asked of it.
    if (attempt == 0 && !noReplaceRefused) runBetweenSteps(Step::kMove, name);
    const int err = renameWithoutReplacing(folderFd, source, aside);
    if (err == 0) return {std::move(aside), kOk};
    // A name of that kind left by another run: the next one.
    if (err == EEXIST) continue;
    if (!noReplaceUnknown(err)) return {{}, fileErrorFromErrno(err)};
    if (refusedNoReplace != nullptr) {
      *refusedNoReplace = true;
      return {{}, FileError::kOther};
    }
    // The file system cannot rename without replacing. An aside name of
    // this process is no other program's to take: a plain rename to one
    // that is free replaces nothing.
    Result<std::string> free = freeAsideName(folderFd, name);
    if (!free.ok()) return free;
    if (noReplaceRefused) runBetweenSteps(Step::kMove, name);
    if (renameat(folderFd, source.c_str(), folderFd, free.value.c_str()) != 0) return {{}, fileErrorFromErrno(errno)};
    return free;
  }
  return {{}, FileError::kExists};
}

ActResult putBack(int folderFd, const std::string& aside, const std::string& name) {
  // Nothing here asks for memory until the file is back or known to stay
  // aside: a shortage never leaves it there unsaid.
  int err = renameWithoutReplacing(folderFd, aside, name);
  if (err == 0) return {};
  if (noReplaceUnknown(err)) {
    // The aside name is this process's own: once the file stands under its
    // name again (the link fails on a taken one), that name can go.
    if (linkat(folderFd, aside.c_str(), folderFd, name.c_str(), 0) == 0) {
      unlinkat(folderFd, aside.c_str(), 0);
      return {};
    }
    err = errno;
  }
  // Nothing under the aside name any more: another program took it away.
  if (err == ENOENT) return {};
  return {fileErrorFromErrno(err), false, aside};
}

ActResult dropName(int folderFd, std::string_view name, FileId expected) {
  const std::string original(name);
  const Result<std::string> moved = moveAside(folderFd, name);
  // Gone already: nothing to drop.
  if (moved.error == FileError::kNotFound) return {};
  if (!moved.ok()) return {moved.error};
  const std::string& aside = moved.value;
  struct stat st {};
  if (fstatat(folderFd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && idOf(st) == expected && st.st_nlink > 1) {
    unlinkat(folderFd, aside.c_str(), 0);
    return {};
  }
  runBetweenSteps(Step::kPutBack, aside);
  ActResult back = putBack(folderFd, aside, original);
  back.otherFile = true;
  return back;
}

ActResult renameNoReplace(int folderFd, std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  const int err = renameWithoutReplacing(folderFd, source, target);
  if (err == 0) return {};
  if (!noReplaceUnknown(err)) return {fileErrorFromErrno(err)};
  // A hard link fails on a taken name just as well; where the file system
  // refuses hard links too, the rename is refused, as there is no way left
  // that could not replace.
  if (linkat(folderFd, source.c_str(), folderFd, target.c_str(), 0) != 0) return {fileErrorFromErrno(errno)};
  struct stat linked {};
  if (fstatat(folderFd, target.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0) return {fileErrorFromErrno(errno)};
  // The old name goes only while it names that file: another program may
  // have put a file of its own under it since the link.
  runBetweenSteps(Step::kDropName, from);
  ActResult dropped = dropName(folderFd, from, idOf(linked));
  // Another file that took the old name meanwhile is not what was renamed:
  // the rename is done all the same.
  dropped.otherFile = false;
  return dropped;
}

}  // namespace tw::os
