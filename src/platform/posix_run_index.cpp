// The run index's shared memory on POSIX: an anonymous memory file
// (memfd_create), or an unlinked temporary file where there is none.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/run_index.h"

namespace tw {

std::optional<FileId> RunIndex::folderIdentity(const dos::DosView& view) {
  struct stat st {};
  if (fstat(view.folderFd(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool RunIndex::share(std::size_t size) {
#ifdef MFD_CLOEXEC
  int fd = memfd_create("typwacht-run", MFD_CLOEXEC);
#else
  int fd = -1;
#endif
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/typwacht-run.XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    unlink(path.c_str());
  }
  fd_ = fd;
  ownsFd_ = true;
  return remap(size);
}

bool RunIndex::mapAnnounced(int fd, std::size_t least, std::size_t most) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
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

void RunIndex::unmap() {
  if (map_ != nullptr) munmap(map_, size_);
  if (ownsFd_) ::close(fd_);
}

}  // namespace tw
