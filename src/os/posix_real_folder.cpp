// A folder by its real names on POSIX: every step by its descriptor.
#include "os/real_folder.h"
#include "os/posix_real_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "os/fd.h"
#include "os/name_steps.h"
#include "os/signals.h"

namespace tw {

namespace {

constexpr FileError kOk = FileError::kNone;

std::function<void(std::string_view, std::string_view)> betweenRenameAndCheck;

bool isInvalidRealName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

FileId fileIdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Examined examinedOf(const struct stat& st) {
  Examined examined;
  examined.id = fileIdOf(st);
  examined.size = static_cast<std::uint64_t>(st.st_size);
  examined.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return examined;
}

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

// Opens for reading without changing the access time where the system lets
// this process (the owner) ask so; a dry run leaves even that as it was.
// Once refused in a folder (the files are someone else's), it is not asked
// again there, so that each probe stays one open.
int openForProbe(int folderFd, const char* name, int flags, std::atomic<bool>& askNoAtime) {
  if (askNoAtime.load(std::memory_order_relaxed)) {
    const int fd = openat(folderFd, name, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    askNoAtime.store(false, std::memory_order_relaxed);
  }
  return openat(folderFd, name, flags);
}

// The probe of what a descriptor opened: a regular file, its first bytes.
Result<Probe> probeOpened(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {Probe{}, fileErrorFromErrno(errno)};
  if (S_ISDIR(st.st_mode)) return {Probe{}, FileError::kIsDirectory};
  if (!S_ISREG(st.st_mode)) return {Probe{}, FileError::kAccessRefused};
  Probe probe;
  probe.file = examinedOf(st);
  while (probe.count < Probe::kHeadSize) {
    const ssize_t n = pread(fd, probe.head.data() + probe.count, Probe::kHeadSize - probe.count,
                            static_cast<off_t>(probe.count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Probe{}, fileErrorFromErrno(errno)};
    if (n == 0) break;
    probe.count += static_cast<std::size_t>(n);
  }
  return {probe, kOk};
}

class PosixRealFolder final : public RealFolder {
 public:
  PosixRealFolder(os::Fd folder, FileId id) : folder_(std::move(folder)), id_(id) {}

  FileId id() const override { return id_; }

  Result<std::vector<RealEntry>> list() const override {
    // fdopendir takes over the descriptor it is given, so it gets a copy,
    // which shares its read position with the folder's: rewound first.
    const int listFd = fcntl(folder_.fd(), F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return {{}, fileErrorFromErrno(errno)};
    DIR* const dir = fdopendir(listFd);
    if (dir == nullptr) {
      const int err = errno;
      ::close(listFd);
      return {{}, fileErrorFromErrno(err)};
    }
    rewinddir(dir);
    std::vector<RealEntry> entries;
    // Room for as many entries as the folder's size allows at 12 bytes
    // each, the least ext4 takes for one (tmpfs counts 20): grown one by
    // one, the vector would move every name about twice, and at 32 bytes
    // each, 20,000 pictures with names of 12 to 30 bytes still outgrew it
    // once at the end. Room not taken is never touched, so it costs no
    // memory. Only a hint, and capped.
    struct stat folderStat {};
    if (fstat(folder_.fd(), &folderStat) == 0 && folderStat.st_size > 0)
      entries.reserve(std::min<std::size_t>(static_cast<std::size_t>(folderStat.st_size) / 12, std::size_t{1} << 16));
    FileError error = kOk;
    for (;;) {
      errno = 0;
      const dirent* item = readdir(dir);
      if (item == nullptr) {
        error = fileErrorFromErrno(errno);
        break;
      }
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      RealEntry entry;
      entry.name = std::string(name);
      switch (item->d_type) {
        case DT_REG: entry.kind = EntryKind::kFile; break;
        case DT_DIR: entry.kind = EntryKind::kFolder; break;
        case DT_LNK: entry.kind = EntryKind::kLink; break;
        case DT_UNKNOWN: {
          // The file system does not tell: the entry itself is asked.
          struct stat st {};
          entry.kind = fstatat(folder_.fd(), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                                         : EntryKind::kOther;
          break;
        }
        default: entry.kind = EntryKind::kOther;
      }
      entries.push_back(std::move(entry));
    }
    closedir(dir);
    if (error != kOk) return {{}, error};
    return {std::move(entries), kOk};
  }

  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    if (isInvalidRealName(name)) return {nullptr, FileError::kInvalidName};
    const std::string path(name);
    os::Fd folder{openat(folder_.fd(), path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!folder) {
      const int err = errno;
      // With O_DIRECTORY a link is ENOTDIR: refused as a link, like a probe.
      struct stat st {};
      if (err == ELOOP || (err == ENOTDIR && fstatat(folder_.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(st.st_mode)))
        return {nullptr, FileError::kAccessRefused};
      return {nullptr, fileErrorFromErrno(err)};
    }
    struct stat st {};
    if (fstat(folder.fd(), &st) != 0) return {nullptr, fileErrorFromErrno(errno)};
    return {std::make_unique<PosixRealFolder>(std::move(folder), fileIdOf(st)), kOk};
  }

  Result<Probe> probe(std::string_view name, bool followLink) const override {
    if (isInvalidRealName(name)) return {Probe{}, FileError::kInvalidName};
    const std::string path(name);
    // O_NONBLOCK: a FIFO put under the name does not block the open;
    // O_NOCTTY: a terminal does not become the controlling one.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    os::Fd file{openForProbe(folder_.fd(), path.c_str(), kFlags | O_NOFOLLOW, askNoAtime_)};
    if (!file && errno == ELOOP && followLink) return probeThroughLink(path);
    // A link, or a socket (ENXIO): nothing to read.
    if (!file) return {Probe{}, fileErrorOfOpenOnlyAFile(errno)};
    return probeOpened(file.fd());
  }

  // One rename, then the check of what it moved: `from` goes to `to`
  // without replacing anything, and what now stands under `to` is compared
  // with the examined file. Another file put under `from` since the probe is
  // put back at once, again without replacing anything. It is moved for an
  // instant, as it would be to a name aside before a check, at half the
  // renames. No signal can end the process between the steps.
  ActResult renameExamined(std::string_view from, std::string_view to, const Examined& examined) override {
    if (isInvalidRealName(from) || isInvalidRealName(to)) return {FileError::kInvalidName, false};
    const std::string source(from);
    const std::string target(to);
    const os::HeldSignals held;
    const FileError moved = os::renameNoReplace(folder_.fd(), source, target);
    if (moved != kOk) return {moved, false};
    if (betweenRenameAndCheck) betweenRenameAndCheck(from, to);
    struct stat st {};
    if (fstatat(folder_.fd(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        examinedOf(st) == examined)
      return {kOk, false};
    // A refusal to put it back leaves it under `to`, and says so.
    return {os::putBack(folder_.fd(), target, source), true};
  }

  ActResult removeExaminedEmpty(std::string_view name, const Examined& examined) override {
    if (isInvalidRealName(name)) return {FileError::kInvalidName, false};
    return actOnExamined(name, examined, [&](const std::string& aside, const struct stat& st) {
      // The classic run's care: a read-only file is not deleted.
      if ((st.st_mode & S_IWUSR) == 0) return FileError::kReadOnly;
      if (st.st_size != 0) return FileError::kOther;
      if (unlinkat(folder_.fd(), aside.c_str(), 0) != 0) return fileErrorFromErrno(errno);
      return kOk;
    });
  }

 private:
  // A link operand is followed once, to a descriptor that opens nothing
  // (O_PATH); only a regular file is then opened, through that very
  // descriptor, so that a link changed meanwhile cannot make the open reach
  // a FIFO or a device.
  Result<Probe> probeThroughLink(const std::string& path) const {
    const os::Fd target{openat(folder_.fd(), path.c_str(), O_PATH | O_CLOEXEC)};
    if (!target) return {Probe{}, fileErrorOfOpenRefusingLinks(errno)};
    struct stat st {};
    if (fstat(target.fd(), &st) != 0) return {Probe{}, fileErrorFromErrno(errno)};
    if (S_ISDIR(st.st_mode)) return {Probe{}, FileError::kIsDirectory};
    if (!S_ISREG(st.st_mode)) return {Probe{}, FileError::kAccessRefused};
    // The calling thread's own descriptors: a probing thread may have a
    // table of its own (useOwnDescriptorTable), which /proc/self, the
    // process's first thread, does not show.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/thread-self/fd/%d", target.fd());
    const os::Fd file{::open(self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    // Without /proc the file cannot be opened safely by any other way.
    if (!file) return {Probe{}, fileErrorOfReopenThroughLink(errno)};
    return probeOpened(file.fd());
  }

  // Acts on `name` only while it is the file `examined`, without a window
  // between the check and the act (for a deletion, which cannot be undone
  // as a rename can): the name is first moved aside to a name
  // of its own (never replacing anything), what was moved is checked, and
  // `act(aside, stat)` runs only on the examined file. Whatever is not done
  // is put back under `name`, again without replacing anything. No signal
  // can end the process between the steps.
  template <typename Act>
  ActResult actOnExamined(std::string_view name, const Examined& examined, Act act) {
    const std::string path(name);
    const os::HeldSignals held;
    const Result<std::string> moved = os::moveAside(folder_.fd(), path);
    if (!moved.ok()) return {moved.error, false};
    const std::string& aside = moved.value;
    struct stat st {};
    const bool isExamined = fstatat(folder_.fd(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(st.st_mode) && examinedOf(st) == examined;
    FileError refusal = kOk;
    if (isExamined) {
      refusal = act(aside, st);
      if (refusal == kOk) return {kOk, false};
    }
    if (const FileError back = os::putBack(folder_.fd(), aside, path); back != kOk) return {back, !isExamined};
    return {refusal, !isExamined};
  }

  os::Fd folder_;
  FileId id_;
  mutable std::atomic<bool> askNoAtime_{true};
};

}  // namespace

Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view path) {
  if (path.empty()) return {nullptr, FileError::kNotFound};
  const std::string name(path);
  os::Fd folder{::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folder) return {nullptr, fileErrorFromErrno(errno)};
  struct stat st {};
  if (fstat(folder.fd(), &st) != 0) return {nullptr, fileErrorFromErrno(errno)};
  return {std::make_unique<PosixRealFolder>(std::move(folder), fileIdOf(st)), kOk};
}

Result<EntryKind> kindOfPath(std::string_view path) {
  if (path.empty()) return {EntryKind::kOther, FileError::kNotFound};
  const std::string name(path);
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) return {kindOfMode(st.st_mode), kOk};
  const int err = errno;
  // A dangling link, or one in a loop.
  if ((err == ENOENT || err == ELOOP) && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return {EntryKind::kLink, kOk};
  return {EntryKind::kOther, fileErrorFromErrno(err)};
}

bool useOwnDescriptorTable() { return unshare(CLONE_FILES) == 0; }

bool ownDescriptorTablesExist() { return true; }

namespace posix {

void setBetweenRenameAndCheckForTesting(std::function<void(std::string_view from, std::string_view to)> step) {
  betweenRenameAndCheck = std::move(step);
}

}  // namespace posix

}  // namespace tw
