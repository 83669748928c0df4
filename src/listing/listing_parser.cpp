#include "listing/listing_parser.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/ascii_case.h"

namespace tw {
namespace {

constexpr std::size_t kShortNameEnd = 12;  // columns 1-12 hold the 8.3 name
constexpr std::string_view kNoShortExtension = "   ";

struct FieldScan {
  int count = 0;                   // one more than the runs of spaces found
  std::size_t lastFieldStart = 0;  // 0-based; the line's length when it ends in spaces
};

// Counts the runs of spaces that reach into column 13 or beyond and
// remembers where the field behind the last one starts.
FieldScan scanFields(std::string_view line) {
  FieldScan scan;
  std::size_t from = kShortNameEnd;
  for (;;) {
    ++scan.count;
    const std::size_t space = from < line.size() ? line.find(' ', from) : std::string_view::npos;
    if (space == std::string_view::npos) return scan;
    std::size_t next = line.find_first_not_of(' ', space);
    if (next == std::string_view::npos) next = line.size();
    scan.lastFieldStart = next;
    // The field starts at `next`, which holds no space: search behind it.
    from = next + 1;
  }
}

bool isPictureExtension(std::string_view extension) {
  return equalsIgnoringCase(extension, "gif") || equalsIgnoringCase(extension, "jpg") ||
         equalsIgnoringCase(extension, "jpeg");
}

std::string shortNameOf(std::string_view line) {
  std::string_view base = line.substr(0, 8);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string_view extension = line.substr(std::min<std::size_t>(9, line.size()), 3);
  std::string name(base);
  if (extension != kNoShortExtension) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace

std::optional<ListingEntry> parseListingLine(std::string_view line) {
  const FieldScan scan = scanFields(line);
  if (scan.count <= 3) return std::nullopt;

  const std::string_view longName = line.substr(scan.lastFieldStart);
  const std::size_t dot = longName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = longName.substr(dot + 1);
  if (!isPictureExtension(extension)) return std::nullopt;

  return ListingEntry{shortNameOf(line), std::string(longName), lowerAscii(extension),
                      std::string(longName.substr(0, dot))};
}

}  // namespace tw
