#include "scan/picture_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/ascii_case.h"
#include "core/table_rows.h"

namespace tw::scan {

namespace {

using Bytes = std::span<const unsigned char>;

bool startsWith(Bytes head, std::size_t at, std::string_view expected) {
  if (head.size() < at + expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (head[at + i] != static_cast<unsigned char>(expected[i])) return false;
  return true;
}

std::uint32_t bigEndian32(Bytes head, std::size_t at) {
  return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
         std::uint32_t{head[at + 3]};
}

std::uint32_t littleEndian32(Bytes head, std::size_t at) {
  return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8 | std::uint32_t{head[at + 2]} << 16 |
         std::uint32_t{head[at + 3]} << 24;
}

bool isBrand(Bytes head, std::size_t at, std::initializer_list<std::string_view> brands) {
  for (const std::string_view brand : brands)
    if (startsWith(head, at, brand)) return true;
  return false;
}

// HEIF and AVIF: an ISO base media file whose first box is `ftyp`. The
// major brand decides, unless it is one of the general image brands; then
// the compatible brands, 4 bytes each from byte 16 to the end of the box
// (as far as it was read), tell AVIF from HEIF.
PictureType isoMediaType(Bytes head) {
  if (!startsWith(head, 4, "ftyp") || head.size() < 12) return PictureType::kUnknown;
  if (isBrand(head, 8, {"heic", "heix", "heim", "heis", "hevc", "hevx"})) return PictureType::kHeif;
  if (isBrand(head, 8, {"avif", "avis"})) return PictureType::kAvif;
  if (!isBrand(head, 8, {"mif1", "msf1"})) return PictureType::kUnknown;
  const std::size_t boxEnd = std::min<std::size_t>(bigEndian32(head, 0), head.size());
  for (std::size_t at = 16; at + 4 <= boxEnd; at += 4)
    if (isBrand(head, at, {"avif", "avis"})) return PictureType::kAvif;
  return PictureType::kHeif;
}

bool isBmp(Bytes head) {
  if (!startsWith(head, 0, "BM") || head.size() < 18) return false;
  switch (littleEndian32(head, 14)) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: return true;
    default: return false;
  }
}

// Every fact about a type, in the order of PictureType. A type's right
// extensions are written in small letters and digits, one space between
// them, the one a file of the type is given first; an extension may be
// right for more than one type (heif), and the folder walk checks the
// files under every extension of the table.
struct TypeRow {
  PictureType type;
  std::string_view word;        // in JSON
  std::string_view label;       // for people
  std::string_view extensions;  // the right ones, the one given first
};

constexpr std::array kTypeTable{
    TypeRow{PictureType::kJpeg, "jpeg", "JPEG", "jpg jpeg jpe jfif"},
    TypeRow{PictureType::kGif, "gif", "GIF", "gif"},
    TypeRow{PictureType::kPng, "png", "PNG", "png"},
    TypeRow{PictureType::kWebp, "webp", "WebP", "webp"},
    TypeRow{PictureType::kBmp, "bmp", "BMP", "bmp"},
    TypeRow{PictureType::kTiff, "tiff", "TIFF", "tif tiff"},
    TypeRow{PictureType::kHeif, "heif", "HEIF", "heic heif hif"},
    TypeRow{PictureType::kAvif, "avif", "AVIF", "avif heif"},
    TypeRow{PictureType::kJxl, "jxl", "JPEG XL", "jxl"},
    TypeRow{PictureType::kUnknown, "unknown", "unbekannt", ""},
};

// Calls `each` with every extension of a row's list.
template <typename Each>
constexpr void forEachExtension(std::string_view list, Each each) {
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    each(list.substr(0, space));
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
}

// Every row of its type, each extension lower-case letters or digits, none
// twice in a row, and a picture's list not empty.
constexpr bool typeTableHolds() {
  if (!rowsInOrder(kTypeTable, &TypeRow::type, static_cast<std::size_t>(PictureType::kUnknown) + 1)) return false;
  if (!wordsDistinct(kTypeTable, &TypeRow::word)) return false;
  for (const TypeRow& row : kTypeTable) {
    bool sound = (row.type == PictureType::kUnknown) == row.extensions.empty();
    forEachExtension(row.extensions, [&](std::string_view extension) {
      if (extension.empty()) sound = false;
      for (const char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) sound = false;
      std::size_t seen = 0;
      forEachExtension(row.extensions, [&](std::string_view other) { seen += other == extension ? 1 : 0; });
      if (seen != 1) sound = false;
    });
    if (!sound) return false;
  }
  return true;
}
static_assert(typeTableHolds(), "one row per PictureType, in its order, with sound extensions");

// The extensions of the whole table, each once: the files a folder walk
// checks.
constexpr std::size_t countAllExtensions() {
  std::size_t count = 0;
  for (std::size_t i = 0; i < kTypeTable.size(); ++i) {
    forEachExtension(kTypeTable[i].extensions, [&](std::string_view extension) {
      bool earlier = false;
      for (std::size_t j = 0; j < i; ++j)
        forEachExtension(kTypeTable[j].extensions, [&](std::string_view other) { earlier |= other == extension; });
      if (!earlier) ++count;
    });
  }
  return count;
}

constexpr auto kAllExtensions = [] {
  std::array<std::string_view, countAllExtensions()> all{};
  std::size_t count = 0;
  for (const TypeRow& row : kTypeTable) {
    forEachExtension(row.extensions, [&](std::string_view extension) {
      for (std::size_t i = 0; i < count; ++i)
        if (all[i] == extension) return;
      all[count++] = extension;
    });
  }
  return all;
}();

constexpr std::size_t kShortestExtension = [] {
  std::size_t shortest = kAllExtensions.front().size();
  for (const std::string_view extension : kAllExtensions) shortest = std::min(shortest, extension.size());
  return shortest;
}();

constexpr std::size_t kLongestExtension = [] {
  std::size_t longest = 0;
  for (const std::string_view extension : kAllExtensions) longest = std::max(longest, extension.size());
  return longest;
}();

const TypeRow& factsOf(PictureType type) { return kTypeTable[static_cast<std::size_t>(type)]; }

}  // namespace

PictureType pictureTypeOf(Bytes head) {
  if (startsWith(head, 0, "\xFF\xD8\xFF")) return PictureType::kJpeg;
  if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) return PictureType::kGif;
  if (startsWith(head, 0, "\x89PNG\r\n\x1A\n")) return PictureType::kPng;
  if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return PictureType::kWebp;
  if (isBmp(head)) return PictureType::kBmp;
  if (startsWith(head, 0, std::string_view("II\x2A\x00", 4)) ||
      startsWith(head, 0, std::string_view("MM\x00\x2A", 4)) ||
      startsWith(head, 0, std::string_view("II\x2B\x00", 4)) || startsWith(head, 0, std::string_view("MM\x00\x2B", 4)))
    return PictureType::kTiff;
  if (startsWith(head, 0, "\xFF\x0A") ||
      startsWith(head, 0, std::string_view("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12)))
    return PictureType::kJxl;
  return isoMediaType(head);
}

std::string_view typeWord(PictureType type) { return factsOf(type).word; }
std::string_view typeLabel(PictureType type) { return factsOf(type).label; }
std::string_view newExtension(PictureType type) {
  const std::string_view extensions = factsOf(type).extensions;
  return extensions.substr(0, extensions.find(' '));
}

bool isRightExtension(PictureType type, std::string_view extension) {
  bool right = false;
  forEachExtension(factsOf(type).extensions,
                   [&](std::string_view known) { right = right || equalsIgnoringCase(known, extension); });
  return right;
}

bool isPictureExtension(std::string_view extension) {
  // Asked of every name of a folder: the extension in small letters, then
  // one short comparison per extension of the table.
  if (extension.size() < kShortestExtension || extension.size() > kLongestExtension) return false;
  char small[kLongestExtension] = {};
  for (std::size_t i = 0; i < extension.size(); ++i) small[i] = lowerAscii(extension[i]);
  const std::string_view word(small, extension.size());
  for (const std::string_view known : kAllExtensions)
    if (known == word) return true;
  return false;
}

namespace {

bool isHtml(Bytes head) {
  std::size_t at = startsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
  for (const std::string_view start : {"<!doctype html", "<html", "<head"}) {
    if (head.size() < at + start.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < start.size() && same; ++i)
      same = lowerAscii(static_cast<char>(head[at + i])) == start[i];
    if (same) return true;
  }
  return false;
}

// Text: tabs, line ends and printable characters of valid UTF-8 only; a
// character cut at the end of what was read still counts.
bool isText(Bytes head) {
  if (head.empty()) return false;
  std::size_t at = 0;
  while (at < head.size()) {
    const unsigned char c = head[at];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
      ++at;
      continue;
    }
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i >= head.size()) return true;
      if ((head[at + i] & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

// What unknown content plainly is, in the order of PlainKind.
struct PlainRow {
  PlainKind kind;
  std::string_view word;   // in JSON
  std::string_view label;  // for people
};

constexpr std::array kPlainTable{
    PlainRow{PlainKind::kNone, "", ""},         PlainRow{PlainKind::kText, "text", "Text"},
    PlainRow{PlainKind::kPdf, "pdf", "PDF"},    PlainRow{PlainKind::kZip, "zip", "ZIP"},
    PlainRow{PlainKind::kHtml, "html", "HTML"},
};
static_assert(rowsInOrder(kPlainTable, &PlainRow::kind, static_cast<std::size_t>(PlainKind::kHtml) + 1),
              "one row per PlainKind, in its order");

const PlainRow& plainFactsOf(PlainKind kind) { return kPlainTable[static_cast<std::size_t>(kind)]; }

}  // namespace

PlainKind plainKindOf(Bytes head) {
  if (startsWith(head, 0, "%PDF-")) return PlainKind::kPdf;
  if (startsWith(head, 0, "PK\x03\x04") || startsWith(head, 0, "PK\x05\x06")) return PlainKind::kZip;
  if (isHtml(head)) return PlainKind::kHtml;
  if (isText(head)) return PlainKind::kText;
  return PlainKind::kNone;
}

std::string_view plainKindWord(PlainKind kind) { return plainFactsOf(kind).word; }
std::string_view plainKindLabel(PlainKind kind) { return plainFactsOf(kind).label; }

}  // namespace tw::scan
