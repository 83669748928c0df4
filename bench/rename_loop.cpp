// rename-loop [DIR]: the yardstick for a check that renames every picture of
// a folder, in one process: the work of lower-bound (read the folder once;
// open, read the first bytes of and close every *.gif, *.jpg and *.jpeg)
// and, for each picture whose content is of another type, one plain
// rename() to its name with the extension of that type. Nothing else: no
// check that the new name is free, no look at the file again before the
// rename, no report. So a check that renames the same files cannot get
// below it.
//
// The new name is the one the extended check gives: the old name without
// its extension, a dot and the type's extension, in capitals when the old
// extension was all capitals (a letter A-Z and none a-z). The types are those bench/make-folder writes.
// Prints what it found and did.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowered(a[i]) != b[i]) return false;
  return true;
}

std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool isPictureName(std::string_view name) {
  const std::string_view extension = extensionOf(name);
  return equalsIgnoringCase(extension, "gif") || equalsIgnoringCase(extension, "jpg") ||
         equalsIgnoringCase(extension, "jpeg");
}

struct Type {
  const char* extension;  // the new one
  const char* right;      // every extension that is right for it, each followed by a space
};

// The type of a file by its first bytes, or nullptr.
const Type* typeOf(const unsigned char* head, std::size_t n) {
  static constexpr Type kJpeg{"jpg", "jpg jpeg jpe jfif "}, kGif{"gif", "gif "}, kPng{"png", "png "},
      kWebp{"webp", "webp "}, kBmp{"bmp", "bmp "}, kTiff{"tif", "tif tiff "}, kHeif{"heic", "heic heif hif "},
      kAvif{"avif", "avif heif "}, kJxl{"jxl", "jxl "};
  const auto at = [&](std::size_t offset, std::string_view bytes) {
    return n >= offset + bytes.size() && std::memcmp(head + offset, bytes.data(), bytes.size()) == 0;
  };
  if (at(0, "\xFF\xD8\xFF")) return &kJpeg;
  if (at(0, "GIF87a") || at(0, "GIF89a")) return &kGif;
  if (at(0, "\x89PNG\r\n\x1A\n")) return &kPng;
  if (at(0, "RIFF") && at(8, "WEBP")) return &kWebp;
  if (at(0, "BM")) return &kBmp;
  if (at(0, std::string_view("II\x2A\0", 4)) || at(0, std::string_view("MM\0\x2A", 4))) return &kTiff;
  if (at(4, "ftypheic")) return &kHeif;
  if (at(4, "ftypavif")) return &kAvif;
  if (at(0, "\xFF\x0A")) return &kJxl;
  return nullptr;
}

bool isRightFor(std::string_view extension, const Type& type) {
  for (std::string_view right = type.right; !right.empty();) {
    const std::size_t space = right.find(' ');
    if (equalsIgnoringCase(extension, right.substr(0, space))) return true;
    right.remove_prefix(space + 1);
  }
  return false;
}

std::string newName(std::string_view name, const Type& type) {
  const std::string_view extension = extensionOf(name);
  bool small = false, capital = false;
  for (const char c : extension) {
    small = small || (c >= 'a' && c <= 'z');
    capital = capital || (c >= 'A' && c <= 'Z');
  }
  const bool capitals = capital && !small;
  std::string renamed(name.substr(0, name.size() - extension.size()));
  for (const char* c = type.extension; *c != '\0'; ++c) renamed += capitals ? static_cast<char>(*c - 32) : *c;
  return renamed;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  DIR* folder = ::opendir(dir);
  if (folder == nullptr) {
    std::fprintf(stderr, "rename-loop: %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  const int dirFd = ::dirfd(folder);
  // The names first: a folder renamed into while it is read may give a
  // renamed entry once more.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (isPictureName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  unsigned long pictures = 0, renamed = 0, failed = 0;
  for (const std::string& name : names) {
    ++pictures;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++failed;
      continue;
    }
    unsigned char head[64];
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 0) {
      ++failed;
      continue;
    }
    const Type* type = typeOf(head, static_cast<std::size_t>(n));
    if (type == nullptr || isRightFor(extensionOf(name), *type)) continue;
    if (::renameat(dirFd, name.c_str(), dirFd, newName(name, *type).c_str()) == 0)
      ++renamed;
    else
      ++failed;
  }
  ::closedir(folder);
  std::printf("%lu pictures: renamed %lu, failed %lu\n", pictures, renamed, failed);
  return failed == 0 ? 0 : 1;
}
