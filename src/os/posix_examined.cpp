// The acts on examined files on POSIX: by the folder's descriptor, with the
// steps of os/name_steps.h, signals held from the first step to the last.
#include "os/examined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/name_steps.h"
#include "os/signals.h"

namespace tw::os {

namespace {

constexpr FileError kOk = FileError::kNone;

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// What stands under `name` now, as the act sees it: a link followed only
// where it counts as what it leads to.
int statUnder(int folderFd, const std::string& name, ThroughLink link, struct stat& st) {
  return fstatat(folderFd, name.c_str(), &st, link == ThroughLink::kYes ? 0 : AT_SYMLINK_NOFOLLOW);
}

// The one rule of identity: the examined file is held, so no other file can
// have its number. (A folder the interpreter's REN renames is known by its
// number as well.)
bool isExamined(const struct stat& st, const Examined& examined) { return idOf(st) == examined.id(); }

bool isReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Why the examined empty file under a name may not be deleted now: otherFile
// for anything but the examined file as it was examined (still empty),
// kReadOnly for a read-only one (the classic run's care, also for root).
ActResult refusalToDelete(const struct stat& st, const Examined& examined) {
  if (!S_ISREG(st.st_mode) || !isExamined(st, examined) || st.st_size != 0) return {kOk, true};
  if (isReadOnly(st)) return {FileError::kReadOnly};
  return {};
}

// The rename where the file system cannot rename without replacing: a hard
// link gives the file under `from` its new name (it fails on a taken name
// just as well; where hard links are refused too, the rename is refused),
// and another program's file under `from` keeps that name all along. Only
// once the new name is checked to be the examined file does the old name
// go, and only while it names that file.
ActResult renameByLink(InFolder folder, const std::string& from, const std::string& to, const Examined& examined,
                       ThroughLink link) {
  // 1. Linked.
  runBetweenSteps(Step::kMove, from);
  if (linkat(folder.fd, from.c_str(), folder.fd, to.c_str(), 0) != 0) return {fileErrorFromErrno(errno)};
  // The entry the link made (a link itself, where one was examined through).
  struct stat entry {};
  if (fstatat(folder.fd, to.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return {fileErrorFromErrno(errno)};
  // 2. What the new name stands for.
  runBetweenSteps(Step::kCheck, to);
  struct stat st {};
  if (statUnder(folder.fd, to, link, st) == 0 && isExamined(st, examined)) {
    // 3. The old name goes, only while it names that file. A file another
    // program put under it meanwhile goes back there: the rename is done
    // all the same, as long as the new name still stands for the examined
    // file.
    runBetweenSteps(Step::kAct, from);
    ActResult dropped = dropName(folder.fd, from, idOf(entry));
    if (statUnder(folder.fd, to, link, st) != 0 || !isExamined(st, examined)) dropped.error = FileError::kExists;
    dropped.otherFile = false;
    return dropped;
  }
  // 4. Another file: the new name goes again, and it keeps its own.
  runBetweenSteps(Step::kPutBack, to);
  ActResult back = dropName(folder.fd, to, idOf(entry));
  back.otherFile = true;
  return back;
}

}  // namespace

Examined holdOpen(const Fd& file, FileId id) {
  if (!file) return Examined::identifiedAs(id);
  // The calling thread's own descriptors: a thread may have a table of its
  // own, which /proc/self, the process's first thread, does not show.
  char self[48];
  std::snprintf(self, sizeof self, "/proc/thread-self/fd/%d", file.fd());
  Fd reference{::open(self, O_PATH | O_CLOEXEC)};
  // Without /proc the file is known by its identity only, as before a hold.
  if (!reference) return Examined::identifiedAs(id);
  return Examined(id, std::move(reference));
}

ActResult renameExamined(InFolder folder, std::string_view from, std::string_view to, Examined examined,
                         ThroughLink link) {
  const std::string source(from);
  const std::string target(to);
  const HeldSignals held;
  struct stat st {};
  if (statUnder(folder.fd, source, link, st) != 0) return {fileErrorOfLookup(errno)};
  if (!isExamined(st, examined)) return {kOk, true};
  // 1. Moved aside, so that another program's file put under the name just
  // before never stands under the new name.
  bool refused = false;
  const Result<std::string> moved = moveAside(folder.fd, source, &refused);
  if (refused) return renameByLink(folder, source, target, examined, link);
  if (!moved.ok()) return {moved.error};
  const std::string& aside = moved.value;
  // 2. What was moved is the examined file, or another program's.
  runBetweenSteps(Step::kCheck, aside);
  ActResult result{kOk, true};
  if (statUnder(folder.fd, aside, link, st) == 0 && isExamined(st, examined)) {
    // 3. Its new name, never replacing anything.
    runBetweenSteps(Step::kAct, aside);
    const int err = renameWithoutReplacing(folder.fd, aside, target);
    if (err == 0) return {};
    result = {fileErrorFromErrno(err)};
  }
  // 4. Whatever was not renamed goes back under its name.
  runBetweenSteps(Step::kPutBack, aside);
  const ActResult back = putBack(folder.fd, aside, source);
  if (!back.done()) return {back.error, result.otherFile, back.strandedAt};
  return result;
}

ActResult removeExaminedEmpty(InFolder folder, std::string_view name, Examined examined, ThroughLink link) {
  const std::string path(name);
  const HeldSignals held;
  // What stands under the name is looked at before anything moves: what may
  // not be deleted is then left without a step.
  struct stat st {};
  if (statUnder(folder.fd, path, link, st) != 0) return {fileErrorOfLookup(errno)};
  if (const ActResult refused = refusalToDelete(st, examined); !refused.done()) return refused;
  // 1. Moved aside, so that what is checked is what is deleted.
  const Result<std::string> moved = moveAside(folder.fd, path);
  if (!moved.ok()) return {moved.error};
  const std::string& aside = moved.value;
  // 2. Another program may have put its file under the name just before.
  runBetweenSteps(Step::kCheck, aside);
  ActResult result{FileError::kOther};
  if (statUnder(folder.fd, aside, link, st) == 0) result = refusalToDelete(st, examined);
  if (result.done()) {
    // 3. A link goes itself, never its target.
    runBetweenSteps(Step::kAct, aside);
    if (unlinkat(folder.fd, aside.c_str(), 0) == 0) return {};
    result = {fileErrorFromErrno(errno)};
  }
  // 4. Whatever was not deleted goes back under its name.
  runBetweenSteps(Step::kPutBack, aside);
  const ActResult back = putBack(folder.fd, aside, path);
  if (!back.done()) return {back.error, result.otherFile, back.strandedAt};
  return result;
}

ActResult replaceExamined(InFolder folder, std::string_view name, std::string_view with, const Examined& examined) {
  const std::string path(name);
  const std::string work(with);
  const HeldSignals held;
  struct stat st {};
  if (renameat2(folder.fd, work.c_str(), folder.fd, path.c_str(), RENAME_EXCHANGE) == 0) {
    if (statUnder(folder.fd, work, ThroughLink::kNo, st) == 0 && isExamined(st, examined)) {
      // Only this name of the old file goes: its other names keep it.
      unlinkat(folder.fd, work.c_str(), 0);
      return {};
    }
    if (renameat2(folder.fd, work.c_str(), folder.fd, path.c_str(), RENAME_EXCHANGE) != 0)
      return {fileErrorFromErrno(errno)};
    return {kOk, true};
  }
  // The name went meanwhile: it is free, and taken only while it is.
  if (errno == ENOENT) return renameNoReplace(folder.fd, work, path);
  if (errno != EINVAL && errno != ENOSYS) return {fileErrorFromErrno(errno)};
  // The file system cannot exchange names. A check followed by a rename over
  // the name would replace a file another program put there in between: the
  // name is moved aside instead, what was moved is checked, and `with`
  // takes the name, now free, only while that was the entry to replace.
  const Result<std::string> moved = moveAside(folder.fd, path);
  if (moved.error == FileError::kNotFound) return renameNoReplace(folder.fd, work, path);
  if (!moved.ok()) return {moved.error};
  const std::string& aside = moved.value;
  runBetweenSteps(Step::kCheck, aside);
  ActResult result{kOk, true};
  if (statUnder(folder.fd, aside, ThroughLink::kNo, st) == 0 && isExamined(st, examined)) {
    runBetweenSteps(Step::kAct, aside);
    result = renameNoReplace(folder.fd, work, path);
    if (result.done()) {
      unlinkat(folder.fd, aside.c_str(), 0);
      return result;
    }
  }
  runBetweenSteps(Step::kPutBack, aside);
  const ActResult back = putBack(folder.fd, aside, path);
  if (!back.done()) return {back.error, result.otherFile, back.strandedAt};
  return result;
}

}  // namespace tw::os
