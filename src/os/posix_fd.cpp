#include "os/fd.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tw::os {

FileError Fd::close() {
  if (fd_ < 0) return FileError::kNone;
  return ::close(release()) == 0 ? FileError::kNone : fileErrorFromErrno(errno);
}

Result<std::size_t> Fd::read(std::span<char> buffer) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<std::size_t>(n)};
    if (errno != EINTR) return {0, fileErrorFromErrno(errno)};
  }
}

FileError writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileErrorFromErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return FileError::kNone;
}

std::size_t descriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t raiseDescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // Refused (a hard limit above what the kernel takes, fs.nr_open): the
    // soft one stays, and the check works within it.
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return descriptorLimit();
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool sameTerminal(int fd, int other) {
  struct stat a {};
  struct stat b {};
  return isTerminal(fd) && isTerminal(other) && fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_rdev == b.st_rdev;
}

}  // namespace tw::os
