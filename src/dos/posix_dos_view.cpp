#include "dos/dos_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "os/examined.h"
#include "os/name_steps.h"
#include "os/posix_folder_read.h"
#include "os/signals.h"

namespace tw::dos {

namespace {

constexpr FileError kOk = FileError::kNone;

bool isReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

FileId fileIdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileFacts factsFromStat(const struct stat& st) {
  return FileFacts{fileIdOf(st), static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

DosEntry entryFromStat(std::string_view name, const struct stat& st) {
  DosEntry entry;
  entry.name = std::string(name);
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.size = entry.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.modified = static_cast<std::int64_t>(st.st_mtime);
  entry.readOnly = isReadOnly(st);
  entry.id = fileIdOf(st);
  return entry;
}

// stat of what the name points to; FileError kNotFound when the name is not
// seen (cannot be held, dangling link, neither regular file nor folder).
FileError statVisible(int folderFd, std::string_view name, struct stat& st) {
  if (const FileError refused = lookupRefusal(name); refused != kOk) return refused;
  // A holdable name is short: with its terminating NUL it fits here, and
  // needs no copy on the heap.
  char path[256];
  if (name.size() >= sizeof path) return FileError::kNotFound;
  *std::copy(name.begin(), name.end(), path) = '\0';
  // A dangling link (or one in a loop) is not seen at all.
  if (fstatat(folderFd, path, &st, 0) != 0) return fileErrorOfLookup(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return FileError::kNotFound;
  return kOk;
}

int openFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Checks what a descriptor refers to against what the view allows; the name
// may have changed between the look-up and the open.
FileError checkOpened(int fd, Access access, struct stat* opened = nullptr) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fileErrorFromErrno(errno);
  if (opened != nullptr) *opened = st;
  if (S_ISDIR(st.st_mode)) return FileError::kIsDirectory;
  if (!S_ISREG(st.st_mode)) return FileError::kNotFound;
  if (access != Access::kRead && isReadOnly(st)) return FileError::kReadOnly;
  return kOk;
}

// Opens what the link `path` points to, only when that is a regular file:
// the link is followed once, to a descriptor that opens nothing (O_PATH),
// and that very file is then opened through the descriptor, so that a link
// changed meanwhile cannot make the open reach a FIFO or a device.
Result<os::Fd> openThroughLink(int folderFd, const std::string& path, int flags, Access access,
                                   struct stat* opened) {
  const os::Fd target{openat(folderFd, path.c_str(), O_PATH | O_CLOEXEC)};
  if (!target) return {os::Fd{}, fileErrorOfOpen(errno)};
  if (const FileError error = checkOpened(target.fd(), access, opened); error != kOk) return {os::Fd{}, error};
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", target.fd());
  os::Fd file{::open(self, flags)};
  if (file) return {std::move(file), kOk};
  // Without /proc the descriptor cannot be reopened, and the file cannot be
  // opened safely by any other way: refused.
  return {os::Fd{}, fileErrorOfReopenThroughLink(errno)};
}

}  // namespace

Result<DosView> DosView::openCurrent() { return openFolder("."); }

Result<DosView> DosView::openFolder(std::string_view path) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {DosView{}, fileErrorFromErrno(errno)};
  return {DosView{os::Fd{fd}}, kOk};
}

std::optional<std::string> shortPathKeptByVolume(std::string_view) { return std::nullopt; }

namespace {

// Calls `visit(const os::FolderItem&)` for every entry of the folder, "."
// and ".." left out, a kind the folder does not tell left untold: every
// reader here asks such an entry what it points to (statVisible) anyway.
template <typename Visit>
FileError forEachEntry(int folderFd, Visit visit) {
  countFolderRead();
  return os::forEachEntry(folderFd, os::UntoldKinds::kLeave, visit);
}

// True for a regular file or folder the folder itself names as such.
bool knownKind(const os::FolderItem& item) {
  return item.told && (item.kind == EntryKind::kFile || item.kind == EntryKind::kFolder);
}

}  // namespace

FileError DosView::eachName(const std::function<void(std::string_view)>& visit) const {
  return forEachEntry(folderFd(), [&](const os::FolderItem& item) { visit(item.name); });
}

namespace {

// Room, reserved up front, for as many entries as the folder's size allows
// when each takes at least 16 bytes of it (on ext4 and tmpfs each takes
// more; where a file system tells less, the vector grows as before): grown
// entry by entry, it would touch every page about twice, and reserved pages
// never touched cost nothing. Only a hint: capped, and left out when the
// memory is not there.
void reserveForFolder(int folderFd, std::vector<DosEntry>& entries) {
  constexpr std::size_t kMostReserved = std::size_t{1} << 17;
  struct stat st {};
  if (fstat(folderFd, &st) != 0 || st.st_size <= 0) return;
  try {
    entries.reserve(std::min(static_cast<std::size_t>(st.st_size) / 16, kMostReserved));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

Result<std::vector<DosEntry>> DosView::readEntries(Detail detail, const KeepEntry& keep) const {
  std::vector<DosEntry> entries;
  reserveForFolder(folderFd(), entries);
  const FileError err = eachEntry(detail, keep, [&](DosEntry&& entry) { entries.push_back(std::move(entry)); });
  if (err != kOk) return {{}, err};
  return {std::move(entries), FileError::kNone};
}

FileError DosView::eachEntry(Detail detail, const KeepEntry& keep, const TakeEntry& take) const {
  return forEachEntry(folderFd(), [&](const os::FolderItem& item) {
    const std::string_view name = item.name;
    if (keep && !keep(name, {})) return;
    // The folder tells regular files and folders apart by itself; only
    // links (seen as what they point to) and unknown kinds need a stat.
    if (detail == Detail::kNames && knownKind(item)) {
      if (!isHoldableName(name)) return;
      DosEntry entry;
      entry.name = std::string(name);
      entry.isFolder = item.kind == EntryKind::kFolder;
      take(std::move(entry));
      return;
    }
    struct stat st {};
    if (statVisible(folderFd(), name, st) == kOk) take(entryFromStat(name, st));
  });
}

FileError DosView::readNamesAndEachName(const std::function<void(std::string_view)>& visit, NameTable& table,
                                       bool& steady) const {
  steady = true;
  return forEachEntry(folderFd(), [&](const os::FolderItem& item) {
    const std::string_view name = item.name;
    visit(name);
    if (knownKind(item)) {
      if (isHoldableName(name)) table.add(name);
      return;
    }
    // A FIFO, socket or device stays what it is, and unseen.
    if (item.told && item.kind != EntryKind::kLink) return;
    // A link, or an entry the folder does not tell: what it is now.
    steady = false;
    struct stat st {};
    if (statVisible(folderFd(), name, st) == kOk) table.add(name);
  });
}

Result<DosEntry> DosView::lookupExact(std::string_view name) const {
  struct stat st {};
  const FileError error = statVisible(folderFd(), name, st);
  if (error != kOk) return {DosEntry{}, error};
  return {entryFromStat(name, st), kOk};
}

namespace {

// The visible entry, other than `skip`, whose name equals `name` ignoring
// case and comes first in byte order; empty when there is none. One pass
// over the folder, a stat only for links and unknown kinds that match.
// `count`, when given, receives how many such entries there are.
Result<std::string> firstEqualIgnoringCase(int folderFd, std::string_view name, std::string_view skip,
                                           std::size_t* count = nullptr) {
  std::string found;
  std::size_t seen = 0;
  const FileError err = forEachEntry(folderFd, [&](const os::FolderItem& item) {
    const std::string_view candidate = item.name;
    if (candidate == skip || !equalsIgnoringCase(candidate, name)) return;
    if (count == nullptr && !found.empty() && !(candidate < std::string_view(found))) return;
    struct stat st {};
    if (!(knownKind(item) ? isHoldableName(candidate) : statVisible(folderFd, candidate, st) == kOk)) return;
    ++seen;
    if (found.empty() || candidate < std::string_view(found)) found = std::string(candidate);
  });
  if (count != nullptr) *count = seen;
  if (err != kOk) return {{}, err};
  return {std::move(found), kOk};
}

}  // namespace

Result<DosEntry> DosView::resolve(std::string_view name) const {
  // Like the table, an invalid name means no entry at all.
  if (isInvalidName(name)) return {DosEntry{}, FileError::kNotFound};
  Result<DosEntry> exact = lookupExact(name);
  if (exact.ok() || exact.error != FileError::kNotFound) return exact;
  // Generated aliases hold a '~', and a plain alias is its name in upper
  // case; so a name without '~' can only mean a name equal to it ignoring
  // case, the first in byte order, which needs no alias table.
  if (name.find('~') == std::string_view::npos) {
    // With the run's aliases, of two names equal ignoring case the one that
    // came later can have been given another alias than the one it would
    // get now: the table tells which alias is whose.
    std::size_t twins = 0;
    const Result<std::string> same = firstEqualIgnoringCase(folderFd(), name, {}, runAliases_ ? &twins : nullptr);
    if (!same.ok()) return {DosEntry{}, same.error};
    if (twins > 1 && aliasesNow() != nullptr) return resolveByTable(name, std::move(exact));
    return same.value.empty() ? exact : lookupExact(same.value);
  }
  return resolveByTable(name, std::move(exact));
}

namespace {

Result<os::Fd> openVisible(int folderFd, std::string_view name, Access access, Links links, struct stat& opened) {
  if (const FileError refused = lookupRefusal(name); refused != FileError::kNone) return {os::Fd{}, refused};
  const std::string path(name);
  // O_NONBLOCK: a FIFO put under the name does not block the open;
  // O_NOCTTY: a terminal does not become the controlling one. Opening for
  // writing changes nothing by itself; the read-only attribute is checked on
  // what was opened.
  const int flags = openFlags(access) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  os::Fd file{openat(folderFd, path.c_str(), flags | O_NOFOLLOW)};
  if (!file && errno == ELOOP && links == Links::kRefuse) return {os::Fd{}, fileErrorOfOpenRefusingLinks(errno)};
  if (!file && errno == ELOOP) return openThroughLink(folderFd, path, flags, access, &opened);
  if (!file) return {os::Fd{}, fileErrorOfOpen(errno)};
  if (const FileError error = checkOpened(file.fd(), access, &opened); error != kOk) return {os::Fd{}, error};
  return {std::move(file), kOk};
}

}  // namespace

Result<os::Fd> DosView::open(std::string_view name, Access access, FileFacts* opened, Links links) const {
  struct stat st {};
  Result<os::Fd> file = openVisible(folderFd(), name, access, links, st);
  if (opened != nullptr) *opened = factsFromStat(st);
  return file;
}

FileError DosView::createEmpty(std::string_view name) const {
  if (const FileError refused = newNameRefusal(name); refused != FileError::kNone) return refused;
  const std::string path(name);
  os::Fd file{openat(folderFd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (!file) return fileErrorFromErrno(errno);
  return file.close();
}

namespace {

// The work files of this process, by folder and name, as a signal handler
// can reach them: a slot is armed only while its work file exists, and is
// armed and disarmed only while signals are held, so that the handler sees
// it whole.
struct WorkSlot {
  volatile sig_atomic_t armed = 0;
  int folderFd = -1;
  char name[16] = {};
};
// A command holds at most two at once: its redirection and COPY's
// destination.
WorkSlot workSlots[4];

int freeWorkSlot() {
  for (int k = 0; k < static_cast<int>(std::size(workSlots)); ++k)
    if (workSlots[k].armed == 0) return k;
  return -1;
}

void disarm(int slot) {
  if (slot >= 0) workSlots[slot].armed = 0;
}

// Removes the work files and ends the process by the signal it was sent,
// as the default action would have: whoever waits for it sees that signal.
// Only calls that are safe in a signal handler.
void removeWorkFilesAndEnd(int signal) {
  for (WorkSlot& slot : workSlots)
    if (slot.armed != 0) unlinkat(slot.folderFd, slot.name, 0);
  struct sigaction fallBack {};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  sigaction(signal, &fallBack, nullptr);
  raise(signal);  // delivered as the handler returns
}

// The work name of this process for an attempt: "_", five digits of the
// process number and two of the attempt, ".$$$".
void workNameFor(unsigned attempt, char (&name)[16]) {
  std::snprintf(name, sizeof name, "_%05u%02u.$$$", static_cast<unsigned>(getpid()) % 100000u, attempt % 100u);
}

}  // namespace

void removeAsideFilesOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    // A signal the process was started to ignore stays ignored.
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = removeWorkFilesAndEnd;
    sigfillset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(signal, &act, nullptr);
  }
}

Result<AsideFile> DosView::createAside(const DosEntry* existing, std::string_view name) const {
  if (const FileError refused = newNameRefusal(name); refused != FileError::kNone) return {AsideFile{}, refused};
  AsideFile aside;
  aside.view_ = this;
  aside.name_ = existing ? existing->name : std::string(name);
  mode_t mode = 0666;
  bool keepMode = false;
  uid_t owner = 0;
  gid_t group = 0;
  struct stat st {};
  if (fstatat(folderFd(), aside.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      // Something DIR does not see (a FIFO, a device) holds the name.
      if (existing == nullptr) return {AsideFile{}, FileError::kExists};
      if (S_ISDIR(st.st_mode)) return {AsideFile{}, FileError::kIsDirectory};
      if (!S_ISREG(st.st_mode)) return {AsideFile{}, FileError::kNotFound};
      if (isReadOnly(st)) return {AsideFile{}, FileError::kReadOnly};
      // A file of this name only keeps its owner and mode, as if it had
      // been emptied; one that is named elsewhere too gives way to a new
      // file, as a link (whatever it points to) does.
      keepMode = st.st_nlink == 1;
      mode = st.st_mode & 0777;
      owner = st.st_uid;
      group = st.st_gid;
    }
    aside.replaces_ = true;
    aside.replaced_ = fileIdOf(st);
  } else if (errno != ENOENT) {
    return {AsideFile{}, fileErrorFromErrno(errno)};
  }
  // No signal ends the process between making the work file and arming its
  // removal.
  const os::HeldSignals held;
  char work[16];
  os::Fd file;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    workNameFor(attempt, work);
    file = os::Fd{openat(folderFd(), work, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file || errno != EEXIST) break;
  }
  if (!file) return {AsideFile{}, fileErrorFromErrno(errno)};
  aside.workName_ = work;
  aside.slot_ = freeWorkSlot();
  if (aside.slot_ >= 0) {
    WorkSlot& slot = workSlots[aside.slot_];
    slot.folderFd = folderFd();
    std::copy(std::begin(work), std::end(work), slot.name);
    slot.armed = 1;
  }
  aside.file_ = std::move(file);
  if (keepMode) {
    // The owner only where the system lets this process give the file
    // away (root, or a group of its own), else the file stays its own; the
    // mode after, as a change of owner may clear some of it.
    [[maybe_unused]] const int ownerKept = fchown(aside.file_.fd(), owner, group);
    fchmod(aside.file_.fd(), mode);
  }
  if (fstat(aside.file_.fd(), &st) != 0) return {AsideFile{}, fileErrorFromErrno(errno)};
  aside.work_ = fileIdOf(st);
  aside.made_ = static_cast<std::int64_t>(st.st_mtime);
  return {std::move(aside), kOk};
}

FileError AsideFile::putInPlace(FileError written) {
  if (!*this) return written == kOk ? FileError::kInvalidName : written;
  FileError err = written;
  // close() can be the first to report that the bytes did not all arrive.
  const FileError closed = file_.close();
  if (err == kOk) err = closed;
  if (err != kOk) {
    drop();
    return err;
  }
  const int folder = view_->folderFd();
  // No signal ends the process between putting the file in place and
  // disarming the removal of its work name.
  const os::HeldSignals held;
  // Only what stood under the name when the work file was made is replaced.
  const os::ActResult put =
      replaces_ ? os::replaceExamined({folder}, name_, workName_, os::Examined::identifiedAs(replaced_))
                : os::renameNoReplace(folder, workName_, name_);
  err = put.otherFile ? FileError::kExists : put.error;
  if (err != kOk) {
    drop();
    return err;
  }
  disarm(std::exchange(slot_, -1));
  workName_.clear();
  return kOk;
}

void AsideFile::drop() {
  if (!*this) return;
  file_.close();
  const os::HeldSignals held;
  // Only while the work name still names the work file.
  struct stat st {};
  const int folder = view_->folderFd();
  if (fstatat(folder, workName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (work_ == FileId{} || fileIdOf(st) == work_))
    unlinkat(folder, workName_.c_str(), 0);
  disarm(std::exchange(slot_, -1));
  workName_.clear();
}

FileError DosView::remove(std::string_view name) const {
  struct stat st {};
  if (const FileError error = statVisible(folderFd(), name, st); error != kOk) return error;
  if (S_ISDIR(st.st_mode)) return FileError::kIsDirectory;
  if (isReadOnly(st)) return FileError::kReadOnly;
  const std::string path(name);
  if (unlinkat(folderFd(), path.c_str(), 0) != 0) return fileErrorFromErrno(errno);
  return kOk;
}

os::ActResult DosView::removeExamined(std::string_view name, os::Examined examined) const {
  if (const FileError refused = lookupRefusal(name); refused != FileError::kNone) return {refused};
  return os::removeExaminedEmpty({folderFd()}, name, std::move(examined), os::ThroughLink::kYes);
}

Result<bool> DosView::takenByAnother(const DosEntry& from, std::string_view newName) const {
  const Result<std::string> taken = firstEqualIgnoringCase(folderFd(), newName, from.name);
  return {!taken.value.empty(), taken.error};
}

os::ActResult DosView::renameNoReplacing(const DosEntry& from, std::string_view newName) const {
  // Without the identity of what was resolved there is nothing to hold the
  // name against (a table read for names only).
  if (from.id == FileId{}) return os::renameNoReplace(folderFd(), from.name, newName);
  return os::renameExamined({folderFd()}, from.name, newName, os::Examined::identifiedAs(from.id),
                            os::ThroughLink::kYes);
}

Result<std::uint64_t> DosView::freeBytes() const {
  struct statvfs info {};
  if (fstatvfs(folderFd(), &info) != 0) return {0, fileErrorFromErrno(errno)};
  return {static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize), kOk};
}

Result<FileFacts> DosView::factsOf(const os::Fd& file) {
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return {FileFacts{}, fileErrorFromErrno(errno)};
  return {factsFromStat(st), kOk};
}

std::optional<std::string> DosView::path() const {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

bool DosView::folderRemoved() const {
  struct stat st {};
  return fstat(folderFd(), &st) == 0 && st.st_nlink == 0;
}

std::tm localTimeOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) local = std::tm{};
  return local;
}

}  // namespace tw::dos
