/*
 * Wraps the system calls on descriptors, terminals, limits and processor clocks, and turns a
 * failure into a FileError or a fallback value. Reads and writes through Fd::read and writeAll
 * start again when a signal interrupts them. The functions keep no state of their own, but
 * raiseDescriptorLimit changes what descriptorLimit answers from then on.
 */
#include "os/fd.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>

namespace tw::os {

FileError Fd::close() {
  if (fd_ < 0) return FileError::kNone;
  return ::close(release()) == 0 ? FileError::kNone : fileErrorFromErrno(errno);
}

// One read may fill less than the buffer; 0 bytes with no error means the end of the file.
Result<std::size_t> Fd::read(std::span<char> buffer) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<std::size_t>(n)};
    if (errno != EINTR) return {0, fileErrorFromErrno(errno)};
  }
}

// A write may take only part of the bytes: the rest is offered again until none is left.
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

// SIZE_MAX stands for no limit as well as for one that cannot be read.
std::size_t descriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

double processorSeconds() {
  struct timespec used {};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

double idleProcessorSeconds() {
#if defined(__linux__)
  // The first line of /proc/stat: "cpu  user nice system idle iowait ...",
  // in clock ticks.
  const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[256];
  const ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return -1;
  line[n] = '\0';
  unsigned long long fields[5] = {};
  if (std::sscanf(line, "cpu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4]) !=
      5)
    return -1;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1;
  // Idle and iowait ticks, summed over all processors: 300 + 100 ticks at 100 a second give 4.0.
  return static_cast<double>(fields[3] + fields[4]) / static_cast<double>(ticks);
#else
  return -1;
#endif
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

// st_rdev names the terminal device itself, so two different paths to it still match.
bool sameTerminal(int fd, int other) {
  struct stat a {};
  struct stat b {};
  return isTerminal(fd) && isTerminal(other) && fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_rdev == b.st_rdev;
}

}  // namespace tw::os
