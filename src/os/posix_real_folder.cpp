// A folder by its real names on POSIX: every step by its descriptor.
#include "os/real_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "os/fd.h"
#include "os/posix_folder_read.h"

namespace tw {

namespace {

constexpr FileError kOk = FileError::kNone;

// Whether the calling thread left the process's table of descriptors for
// one of its own.
thread_local bool ownTable = false;

// A pidfd of this process, through which a thread on a table of its own
// fetches a descriptor from the table of the process's first thread (which
// never leaves it); -1 where the system cannot (no pidfd_getfd before
// Linux 5.6, or a sandbox that refuses it). Opened on the first call, which
// must come before any thread leaves the table.
int processPidfd() {
  static const int pidfd = [] {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (fd < 0) return -1;
    // Asked once, on a descriptor that surely is there: the pidfd itself.
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, fd, fd, 0));
    if (copy < 0) {
      ::close(fd);
      return -1;
    }
    ::close(copy);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    return -1;
#endif
  }();
  return pidfd;
}

// A copy of the descriptor `fd` of the process's table in the calling
// thread's own one; -1 with errno where it cannot be had.
int fetchDescriptor(int fd) {
#if defined(SYS_pidfd_getfd)
  return static_cast<int>(syscall(SYS_pidfd_getfd, processPidfd(), fd, 0));
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

bool isInvalidRealName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

FileId fileIdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens for reading without changing the access time where the system lets
// this process ask so (it owns the file, or may act as its owner); a dry
// run leaves even that as it was. Asked of every file anew: the files of a
// folder may have many owners, and one that refuses says nothing of the
// next.
int openForProbe(int folderFd, const char* name, int flags) {
  const int fd = openat(folderFd, name, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return openat(folderFd, name, flags);
}

// Reads from `at` into `into` until it holds `want` bytes or the file
// ends; the error of a read that failed.
FileError readFrom(int fd, unsigned char* into, std::size_t at, std::size_t want, std::size_t& count) {
  count = at;
  while (count < want) {
    const ssize_t n = pread(fd, into + count, want - count, static_cast<off_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileErrorFromErrno(errno);
    if (n == 0) break;
    count += static_cast<std::size_t>(n);
  }
  return kOk;
}

// The probe of what a descriptor opened: a regular file, its first bytes,
// and more of them where `longer` asks.
Result<Probe> probeOpened(int fd, LongerRead longer) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {Probe{}, fileErrorFromErrno(errno)};
  if (S_ISDIR(st.st_mode)) return {Probe{}, FileError::kIsDirectory};
  if (!S_ISREG(st.st_mode)) return {Probe{}, FileError::kAccessRefused};
  Probe probe;
  probe.id = fileIdOf(st);
  probe.size = static_cast<std::uint64_t>(st.st_size);
  probe.readOnly = (st.st_mode & S_IWUSR) == 0;
  if (const FileError error = readFrom(fd, probe.head.data(), 0, Probe::kHeadSize, probe.count); error != kOk)
    return {Probe{}, error};
  if (longer != nullptr && probe.count == Probe::kHeadSize && probe.size > Probe::kHeadSize &&
      longer(probe.bytes(), probe.size)) {
    probe.longHead.resize(Probe::kLongHeadSize);
    std::copy(probe.head.begin(), probe.head.end(), probe.longHead.begin());
    std::size_t count = 0;
    if (const FileError error = readFrom(fd, probe.longHead.data(), Probe::kHeadSize, Probe::kLongHeadSize, count);
        error != kOk)
      return {Probe{}, error};
    probe.longHead.resize(count);
  }
  return {probe, kOk};
}

class PosixRealFolder final : public RealFolder {
 public:
  PosixRealFolder(os::Fd folder, const struct stat& st, LongerRead longer)
      : folder_(std::move(folder)), id_(fileIdOf(st)), size_(static_cast<std::uint64_t>(st.st_size)), longer_(longer) {}

  FileId id() const override { return id_; }
  std::uint64_t sizeHint() const override { return size_; }

  FileError read(EntrySink& sink) const override {
    // A piece is told every so many entries, about what one read of the
    // system's gives.
    constexpr std::size_t kPiece = 256;
    std::size_t told = 0;
    const FileError error = os::forEachEntry(folder_.fd(), os::UntoldKinds::kAsk, [&](const os::FolderItem& item) {
      sink.entry(item.name, item.kind);
      if (++told % kPiece == 0) sink.pieceRead();
    });
    if (told % kPiece != 0) sink.pieceRead();
    return error;
  }

  Result<std::unique_ptr<RealFolder>> forThisThread() const override {
    if (!ownTable) return {nullptr, kOk};
    os::Fd copy{fetchDescriptor(folder_.fd())};
    if (!copy) return {nullptr, fileErrorFromErrno(errno)};
    // The number names this folder in the process's table only while the
    // folder is open, which the caller sees to; checked all the same, so
    // that a probe never lands in another folder.
    struct stat st {};
    if (fstat(copy.fd(), &st) != 0) return {nullptr, fileErrorFromErrno(errno)};
    if (fileIdOf(st) != id_ || !S_ISDIR(st.st_mode)) return {nullptr, FileError::kOther};
    // pidfd_getfd gives it close-on-exec.
    return {std::make_unique<PosixRealFolder>(std::move(copy), st, longer_), kOk};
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
    return {std::make_unique<PosixRealFolder>(std::move(folder), st, longer_), kOk};
  }

  Result<std::unique_ptr<RealFolder>> openParent() const override {
    os::Fd parent{openat(folder_.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!parent) return {nullptr, fileErrorFromErrno(errno)};
    struct stat st {};
    if (fstat(parent.fd(), &st) != 0) return {nullptr, fileErrorFromErrno(errno)};
    return {std::make_unique<PosixRealFolder>(std::move(parent), st, longer_), kOk};
  }

  Result<EntryKind> kindOf(std::string_view name) const override {
    if (isInvalidRealName(name)) return {EntryKind::kOther, FileError::kInvalidName};
    const std::string path(name);
    struct stat st {};
    if (fstatat(folder_.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return {EntryKind::kOther, fileErrorFromErrno(errno)};
    return {os::kindOfMode(st.st_mode), kOk};
  }

  Result<FileId> holdFile(std::string_view name, os::Examined& held) const override {
    if (isInvalidRealName(name)) return {FileId{}, FileError::kInvalidName};
    const std::string path(name);
    // O_PATH opens nothing and needs no permission to read; with
    // O_NOFOLLOW it opens a link itself, which fstat then tells.
    os::Fd file{openat(folder_.fd(), path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (!file) return {FileId{}, fileErrorFromErrno(errno)};
    struct stat st {};
    if (fstat(file.fd(), &st) != 0) return {FileId{}, fileErrorFromErrno(errno)};
    if (S_ISDIR(st.st_mode)) return {FileId{}, FileError::kIsDirectory};
    if (!S_ISREG(st.st_mode)) return {FileId{}, FileError::kAccessRefused};
    held = os::Examined(fileIdOf(st), std::move(file));
    return {fileIdOf(st), kOk};
  }

  Result<Probe> probe(std::string_view name, bool followLink) const override {
    os::Fd file;
    bool link = false;
    Result<Probe> probe = probeOpening(name, file, &link);
    if (link && followLink) return probeThroughLink(std::string(name));
    return probe;
  }

  Result<Probe> probeHolding(std::string_view name, os::Examined& held) const override {
    os::Fd file;
    Result<Probe> probe = probeOpening(name, file);
    // The probe's own descriptor, open for reading only, is the hold.
    if (probe.ok()) held = os::Examined(probe.value.id, std::move(file));
    return probe;
  }

  os::ActResult renameExamined(std::string_view from, std::string_view to, os::Examined examined) override {
    if (isInvalidRealName(from) || isInvalidRealName(to)) return {FileError::kInvalidName};
    return os::renameExamined({folder_.fd()}, from, to, std::move(examined), os::ThroughLink::kNo);
  }

  os::ActResult removeExaminedEmpty(std::string_view name, os::Examined examined) override {
    if (isInvalidRealName(name)) return {FileError::kInvalidName};
    return os::removeExaminedEmpty({folder_.fd()}, name, std::move(examined), os::ThroughLink::kNo);
  }

 private:
  // The probe of `name` itself, never through a link; what it opened stays
  // in `file`. `link` tells a refusal of a link apart.
  Result<Probe> probeOpening(std::string_view name, os::Fd& file, bool* link = nullptr) const {
    if (isInvalidRealName(name)) return {Probe{}, FileError::kInvalidName};
    const std::string path(name);
    // O_NONBLOCK: a FIFO put under the name does not block the open;
    // O_NOCTTY: a terminal does not become the controlling one.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    file = os::Fd{openForProbe(folder_.fd(), path.c_str(), kFlags | O_NOFOLLOW)};
    if (!file && link != nullptr) *link = errno == ELOOP;
    // A link, or a socket (ENXIO): nothing to read.
    if (!file) return {Probe{}, fileErrorOfOpenOnlyAFile(errno)};
    return probeOpened(file.fd(), longer_);
  }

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
    return probeOpened(file.fd(), longer_);
  }

  os::Fd folder_;
  FileId id_;
  std::uint64_t size_ = 0;
  LongerRead longer_;
};

}  // namespace

Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view path, LongerRead longer) {
  if (path.empty()) return {nullptr, FileError::kNotFound};
  const std::string name(path);
  os::Fd folder{::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folder) return {nullptr, fileErrorFromErrno(errno)};
  struct stat st {};
  if (fstat(folder.fd(), &st) != 0) return {nullptr, fileErrorFromErrno(errno)};
  return {std::make_unique<PosixRealFolder>(std::move(folder), st, longer), kOk};
}

Result<EntryKind> kindOfPath(std::string_view path) {
  if (path.empty()) return {EntryKind::kOther, FileError::kNotFound};
  const std::string name(path);
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) return {os::kindOfMode(st.st_mode), kOk};
  const int err = errno;
  // A dangling link, or one in a loop.
  if ((err == ENOENT || err == ELOOP) && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return {EntryKind::kLink, kOk};
  return {EntryKind::kOther, fileErrorFromErrno(err)};
}

bool useOwnDescriptorTable() {
  if (unshare(CLONE_FILES) != 0) return false;
  ownTable = true;
  return true;
}

bool useFreshDescriptorTable() {
  const int pidfd = processPidfd();
  if (pidfd < 0 || unshare(CLONE_FILES) != 0) return false;
  ownTable = true;
  // The copy of the process's table is let go of, but the pidfd the
  // thread fetches by: the thread holds nothing open of the process's.
  if (pidfd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(pidfd - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(pidfd + 1), ~0u, 0u);
  return true;
}

bool threadHasOwnDescriptorTable() { return ownTable; }

bool ownDescriptorTablesExist() { return true; }

bool freshDescriptorTablesExist() { return processPidfd() >= 0; }

}  // namespace tw
