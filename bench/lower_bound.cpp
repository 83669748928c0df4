// lower-bound [DIR]: the least work a check of a folder needs, as a yardstick
// for typwacht: list the folder once, and open, read the first ten bytes of
// and close every *.gif, *.jpg and *.jpeg (extension in any case). Prints
// what it found.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "yardstick.h"

namespace {

using yardstick::Counts;
using yardstick::isPictureName;

void probe(int dirFd, const char* name, Counts& counts) {
  ++counts.pictures;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ++counts.failed;
    return;
  }
  char header[10] = {};
  const ssize_t n = ::read(fd, header, sizeof header);
  ::close(fd);
  counts.countRead(header, n);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  DIR* folder = ::opendir(dir);
  if (folder == nullptr) {
    std::fprintf(stderr, "lower-bound: %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  const int dirFd = ::dirfd(folder);
  Counts counts;
  while (const dirent* entry = ::readdir(folder)) {
    if (isPictureName(entry->d_name)) probe(dirFd, entry->d_name, counts);
  }
  ::closedir(folder);
  counts.print();
  return 0;
}
