// required-floor [--listings | --probes] [DIR]: the least work of the steps
// every run must take, each in its cheapest form, in one process and without
// starting any other. A second yardstick beside lower-bound: where a run is
// far above lower-bound, this tells how much of that its required steps
// alone already cost on the machine.
//
//   1. The three listings, as the three DIR commands make them: for each of
//      gif, jpg and jpeg the folder is read afresh, every matching entry is
//      stat'ed (DIR prints its size and time), one line per entry is
//      formatted into a buffer, and the buffer is written to a file in the
//      folder (tw-floor-1.txt to -3.txt, removed at the end).
//   2. The probe of every listed picture, as the run makes it: open
//      read-write first (read-only where that is refused), without following
//      a link, check that it is a regular file, read the first ten bytes,
//      close.
//
// Left out is everything else a run does: its own folder reads, the starts
// of the interpreter, the join of the listings, reading them back.
// --listings does step 1 alone, --probes step 2 alone (after one folder read
// for the names, as lower-bound makes it). Prints the same line of counts as
// lower-bound, so that the two can be checked against each other.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lowered(text[i]) != prefix[i]) return false;
  return true;
}

// Whether `name` is listed by DIR *.`extension`. A three-letter pattern also
// matches through the short alias, which keeps only the first three letters
// of a longer extension: *.jpg lists "a.jpgx" too.
bool listedBy(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view own = name.substr(dot + 1);
  if (own.size() != extension.size() && !(extension.size() == 3 && own.size() > 3)) return false;
  return startsWithIgnoringCase(own, extension);
}

bool isPictureName(std::string_view name) {
  return listedBy(name, "gif") || listedBy(name, "jpg") || listedBy(name, "jpeg");
}

// The listing's text, built by hand: this is a floor, so no printf.
class Lines {
 public:
  void number(unsigned long long value, std::size_t width) {
    char digits[32];
    std::size_t n = 0;
    std::size_t group = 0;
    do {
      if (group == 3) {
        digits[n++] = '.';
        group = 0;
      }
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
      ++group;
    } while (value != 0);
    if (n < width) text_.append(width - n, ' ');
    while (n != 0) text_.push_back(digits[--n]);
  }
  void twoDigits(int value) {
    const int v = ((value % 100) + 100) % 100;
    text_.push_back(static_cast<char>('0' + v / 10));
    text_.push_back(static_cast<char>('0' + v % 10));
  }
  void line(const char* name, const struct stat& st) {
    std::tm local{};
    const time_t modified = st.st_mtime;
    ::localtime_r(&modified, &local);
    number(static_cast<unsigned long long>(st.st_size), 14);
    text_ += "  ";
    twoDigits(local.tm_mday);
    text_.push_back('.');
    twoDigits(local.tm_mon + 1);
    text_.push_back('.');
    twoDigits(local.tm_year);
    text_.push_back(' ');
    if (local.tm_hour < 10) text_.push_back(' ');
    number(static_cast<unsigned long long>(local.tm_hour), 0);
    text_.push_back(':');
    twoDigits(local.tm_min);
    text_.push_back(' ');
    text_ += name;
    text_ += "\r\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Counts {
  unsigned long pictures = 0, gif = 0, jfif = 0, empty = 0, failed = 0;
};

bool fail(const char* what, const char* name) {
  std::fprintf(stderr, "required-floor: %s %s: %s\n", what, name, std::strerror(errno));
  return false;
}

// The folder opened for reading from its start, through a descriptor of its
// own, so that every read sees the folder afresh; nullptr (reported) when it
// cannot be.
DIR* readAfresh(int dirFd) {
  const int readFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readFd < 0) {
    fail("cannot open", ".");
    return nullptr;
  }
  DIR* folder = ::fdopendir(readFd);
  if (folder == nullptr) {
    fail("cannot read", ".");
    ::close(readFd);
  }
  return folder;
}

// One DIR *.`extension`: reads the folder, stats and formats the entries it
// lists, writes the listing to `listingName`; adds the names to `listed`.
bool listing(int dirFd, std::string_view extension, const char* listingName, std::vector<std::string>& listed) {
  DIR* folder = readAfresh(dirFd);
  if (folder == nullptr) return false;
  Lines lines;
  while (const dirent* entry = ::readdir(folder)) {
    if (!listedBy(entry->d_name, extension)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    lines.line(entry->d_name, st);
    listed.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  const int out = ::openat(dirFd, listingName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return fail("cannot create", listingName);
  const bool written = writeAll(out, lines.text());
  if (::close(out) != 0 || !written) return fail("cannot write", listingName);
  return true;
}

void probe(int dirFd, const char* name, Counts& counts) {
  ++counts.pictures;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dirFd, name, O_RDWR | kFlags);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::openat(dirFd, name, O_RDONLY | kFlags);
  if (fd < 0) {
    ++counts.failed;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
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

// The names lower-bound probes, from one folder read.
bool pictureNames(int dirFd, std::vector<std::string>& names) {
  DIR* folder = readAfresh(dirFd);
  if (folder == nullptr) return false;
  while (const dirent* entry = ::readdir(folder))
    if (isPictureName(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(folder);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool listings = true, probes = true;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--listings") == 0) {
    probes = false;
    ++arg;
  } else if (arg < argc && std::strcmp(argv[arg], "--probes") == 0) {
    listings = false;
    ++arg;
  }
  if (argc - arg > 1 || (arg < argc && argv[arg][0] == '-')) {
    std::fprintf(stderr, "usage: required-floor [--listings | --probes] [DIR]\n");
    return 2;
  }
  const char* dir = arg < argc ? argv[arg] : ".";
  const int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    std::fprintf(stderr, "required-floor: %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  static const char* const kListingNames[] = {"tw-floor-1.txt", "tw-floor-2.txt", "tw-floor-3.txt"};
  static const std::string_view kExtensions[] = {"gif", "jpg", "jpeg"};
  std::vector<std::string> names;
  bool ok = true;
  if (listings) {
    for (int i = 0; i < 3 && ok; ++i) ok = listing(dirFd, kExtensions[i], kListingNames[i], names);
  } else {
    ok = pictureNames(dirFd, names);
  }
  Counts counts;
  if (ok && probes)
    for (const std::string& name : names) probe(dirFd, name.c_str(), counts);
  for (const char* listingName : kListingNames)
    if (::unlinkat(dirFd, listingName, 0) != 0 && errno != ENOENT) ok = fail("cannot remove", listingName);
  ::close(dirFd);
  if (!ok) return 1;
  if (!probes) {
    std::printf("%zu pictures listed\n", names.size());
    return 0;
  }
  std::printf("%lu pictures: gif %lu, jfif %lu, empty %lu, failed %lu\n", counts.pictures, counts.gif, counts.jfif,
              counts.empty, counts.failed);
  return 0;
}
