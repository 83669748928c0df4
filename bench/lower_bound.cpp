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

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool isPictureName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return equalsIgnoringCase(extension, "gif") || equalsIgnoringCase(extension, "jpg") ||
         equalsIgnoringCase(extension, "jpeg");
}

struct Counts {
  unsigned long pictures = 0, gif = 0, jfif = 0, empty = 0, failed = 0;
};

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
  if (n < 0) ++counts.failed;
  if (n == 0) ++counts.empty;
  if (std::memcmp(header, "GIF", 3) == 0) ++counts.gif;
  if (std::memcmp(header + 6, "JFIF", 4) == 0) ++counts.jfif;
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
  std::printf("%lu pictures: gif %lu, jfif %lu, empty %lu, failed %lu\n", counts.pictures, counts.gif, counts.jfif,
              counts.empty, counts.failed);
  return 0;
}
