// The run index's shared memory on POSIX: an anonymous memory file
// (memfd_create), sealed against shrinking once it has its size.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


#include "platform/run_index.h"

namespace tw {

std::optional<FileId> RunIndex::folderIdentity(const dos::DosView& view) {
  struct stat st {};
  if (fstat(view.folderFd(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool RunIndex::share(std::size_t size) {
  // Sealable memory only: a file that another program could cut short
  // under the mapping would end the program and its interpreter with
  // SIGBUS. Without it the run goes on without an index.
  const int fd = memfd_create("typwacht-run", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  fd_ = fd;
  ownsFd_ = true;
  return remap(size);
}

bool RunIndex::seal() {
  return fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
}

bool RunIndex::mapAnnounced(int fd, std::size_t least, std::size_t most) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Only memory that nobody can shrink any more is mapped: any other file
  // that carries the header is not the program's.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < least || size > most) return false;
  // A descriptor opened for reading only cannot be mapped for writing: it
  // is not the program's.
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  fd_ = fd;
  map_ = map;
  size_ = size;
  return true;
}

bool RunIndex::remap(std::size_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) return false;
  if (map_ != nullptr) munmap(map_, size_);
  map_ = map;
  size_ = size;
  return true;
}

namespace {

// The first byte of the memory file: a lock the program holds while it
// fixes the run's aliases.
struct flock firstByte(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

}  // namespace

bool RunIndex::holdAliases() {
  struct flock range = firstByte(F_WRLCK);
  return fcntl(fd_, F_SETLK, &range) == 0;
}

void RunIndex::releaseAliases() {
  struct flock range = firstByte(F_UNLCK);
  fcntl(fd_, F_SETLK, &range);
}

void RunIndex::waitForAliases() const {
  // Given as soon as the program lets go, also when it ends: a lock of
  // another process goes with it.
  struct flock range = firstByte(F_RDLCK);
  int result;
  while ((result = fcntl(fd_, F_SETLKW, &range)) != 0 && errno == EINTR) {
  }
  if (result != 0) return;
  range = firstByte(F_UNLCK);
  fcntl(fd_, F_SETLK, &range);
}

void RunIndex::unmap() {
  if (map_ != nullptr) munmap(map_, size_);
  if (ownsFd_) ::close(fd_);
}

}  // namespace tw
