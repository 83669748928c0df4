// What the yardsticks lower-bound and lower-bound-mt share: which names they
// probe, what they count of a probe, and the line they print.
#pragma once

#include <cstdio>
#include <cstring>
#include <string_view>

namespace yardstick {

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Every *.gif, *.jpg and *.jpeg, the extension in any case.
inline bool isPictureName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return equalsIgnoringCase(extension, "gif") || equalsIgnoringCase(extension, "jpg") ||
         equalsIgnoringCase(extension, "jpeg");
}

struct Counts {
  unsigned long pictures = 0, gif = 0, jfif = 0, empty = 0, failed = 0;
  void add(const Counts& other) {
    pictures += other.pictures;
    gif += other.gif;
    jfif += other.jfif;
    empty += other.empty;
    failed += other.failed;
  }
  // What a read of up to ten bytes of a file (n of them, or -1) found.
  void countRead(const char (&header)[10], long n) {
    if (n < 0) ++failed;
    if (n == 0) ++empty;
    if (std::memcmp(header, "GIF", 3) == 0) ++gif;
    if (std::memcmp(header + 6, "JFIF", 4) == 0) ++jfif;
  }
  void print() const {
    std::printf("%lu pictures: gif %lu, jfif %lu, empty %lu, failed %lu\n", pictures, gif, jfif, empty, failed);
  }
};

}  // namespace yardstick
