// The watch of the names kept from the start on POSIX: inotify on Linux,
// the program's own descriptor, which no other process can write to. The
// kernel queues an event for every entry added to, removed from or renamed
// in the folder, by any process, before the call that made the change
// returns; a lost event is reported as such (IN_Q_OVERFLOW).
#include "platform/start_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "os/signals.h"

#ifdef __linux__
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

namespace tw {

#ifdef __linux__
// File systems whose changes all pass through this system's kernel, so that
// the watch sees them. A network file system (NFS, SMB, 9p), a FUSE one or
// any other not named here can be changed by another machine or a server
// without an event here: its folder is read afresh. So is overlayfs: a
// change made in one of its lower layers (a container's image, another
// mount of the same folder) reaches the merged folder without an event.
bool watchSeesEveryChangeOn(std::uint64_t fileSystemType) {
  switch (fileSystemType) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case 0x2011BAB0UL:  // exFAT
    case 0x2FC12FC1UL:  // ZFS
      return true;
    default: return false;
  }
}

namespace {

bool seesEveryChange(int folderFd) {
  struct statfs fs {};
  if (fstatfs(folderFd, &fs) != 0) return false;
  return watchSeesEveryChangeOn(static_cast<std::uint64_t>(fs.f_type));
}

}  // namespace
#else
bool watchSeesEveryChangeOn(std::uint64_t) { return false; }
#endif

std::optional<FileId> StartNames::folderOf(const dos::DosView& view) {
  struct stat st {};
  if (fstat(view.folderFd(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool StartNames::mayComeUnseen(const dos::DosView& view, std::string_view name) {
  const std::string path(name);
  struct stat st {};
  return fstatat(view.folderFd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

#ifdef __linux__

bool StartNames::startWatching(const dos::DosView& view) {
  if (!seesEveryChange(view.folderFd())) return false;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // The very folder the view is open on, not whatever a path names now.
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", view.folderFd());
  // Only what changes the folder's entries, and the folder itself. An event
  // that happens to a file (its attributes, a write) would have the kernel
  // mark every entry of the folder it holds in memory, now and again when
  // the watch ends: a walk over the whole folder.
  constexpr std::uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (inotify_add_watch(fd, self, kMask) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool StartNames::drainChanges(std::vector<std::string>& names) {
  if (fd_ < 0) return false;
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      if (static_cast<std::size_t>(n - at) < sizeof(struct inotify_event)) return false;
      struct inotify_event event {};
      std::memcpy(&event, buffer + at, sizeof event);
      const std::size_t length = event.len;
      if (length > static_cast<std::size_t>(n - at) - sizeof event) return false;
      // A lost event, the folder itself moved, removed or unmounted:
      // nothing can be told any more.
      if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0 ||
          length == 0)
        return false;
      const char* name = buffer + at + sizeof event;
      names.emplace_back(name, strnlen(name, length));
      if (names.size() > 4 * kMostChanges) return false;
      at += static_cast<ssize_t>(sizeof event + length);
    }
  }
}

void StartNames::stopWatching() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  // Closing the watch waits until the kernel knows that no event is still
  // being delivered to it, which can take milliseconds on a busy machine:
  // done beside the run, which has nothing to wait for in it.
  try {
    os::startQuietThread([fd] {
      besideSeam(Beside::kClosing);
      ::close(fd);
    }).detach();
  } catch (const std::exception&) {
    // No thread, or no memory for one: closed here, then.
    ::close(fd);
  }
}

#else

// Other POSIX systems: no watch the program relies on.
bool StartNames::startWatching(const dos::DosView&) { return false; }
bool StartNames::drainChanges(std::vector<std::string>&) { return false; }
void StartNames::stopWatching() {}

#endif

}  // namespace tw
