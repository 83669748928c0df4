#include "scan/picture_type.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>

#include "core/ascii_case.h"
#include "core/table_rows.h"
#include "scan/language.h"

namespace tw::scan {

namespace {

using Bytes = std::span<const unsigned char>;

bool startsWith(Bytes head, std::size_t at, std::string_view expected) {
  if (head.size() < at || head.size() - at < expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (head[at + i] != static_cast<unsigned char>(expected[i])) return false;
  return true;
}

// The bytes in the same order, compared with what was read as far as it
// goes: true when `expected` could begin at `at`.
bool couldStartWith(Bytes head, std::size_t at, std::string_view expected) {
  if (at >= head.size()) return false;
  return startsWith(head, at, expected.substr(0, std::min(expected.size(), head.size() - at)));
}

std::uint32_t bigEndian16(Bytes head, std::size_t at) { return std::uint32_t{head[at]} << 8 | head[at + 1]; }

// REQUIRES: at + 4 <= head.size(); nothing is checked here. Each byte is widened before its shift,
// because a byte promoted to int could be shifted into the sign bit. 00 00 00 1C gives 28.
std::uint32_t bigEndian32(Bytes head, std::size_t at) {
  return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
         std::uint32_t{head[at + 3]};
}

std::uint64_t bigEndian64(Bytes head, std::size_t at) {
  return std::uint64_t{bigEndian32(head, at)} << 32 | bigEndian32(head, at + 4);
}

std::uint32_t littleEndian16(Bytes head, std::size_t at) { return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8; }

// As bigEndian32, with the same precondition, but the lowest byte first: 28 00 00 00 gives 40.
std::uint32_t littleEndian32(Bytes head, std::size_t at) {
  return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8 | std::uint32_t{head[at + 2]} << 16 |
         std::uint32_t{head[at + 3]} << 24;
}

bool isBrand(Bytes head, std::size_t at, std::initializer_list<std::string_view> brands) {
  for (const std::string_view brand : brands)
    if (startsWith(head, at, brand)) return true;
  return false;
}

// --- ISO base media files: a first box `ftyp` ---------------------------

// The `ftyp` box at byte 0 counts only with a size that such a box has: from
// 16 bytes (size, type, major brand, minor version) to 4 KiB, in whole
// brands. 0 when there is none.
std::size_t ftypSize(Bytes head) {
  if (head.size() < 12 || !startsWith(head, 4, "ftyp")) return 0;
  const std::uint32_t size = bigEndian32(head, 0);
  return size >= 16 && size <= kLongestHead && size % 4 == 0 ? size : 0;
}

// True when one of `brands` is among the compatible brands: 4 bytes each
// from byte 16 to the end of the box, as far as it was read.
bool hasCompatible(Bytes head, std::size_t boxSize, std::initializer_list<std::string_view> brands) {
  const std::size_t end = std::min(boxSize, head.size());
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (isBrand(head, at, brands)) return true;
  return false;
}

bool isMp4Major(Bytes head) {
  if (isBrand(head, 8, {"isom", "mp41", "mp42", "mp71", "avc1", "dash", "M4V ", "M4VH", "M4VP", "mmp4", "f4v ", "XAVC",
                        "MSNV", "3ge6", "3ge7", "3gg6"}))
    return true;
  const auto numbered = [&](std::string_view stem, char first, char last) {
    if (!startsWith(head, 8, stem)) return false;
    const unsigned char c = head[8 + stem.size()];
    return c >= static_cast<unsigned char>(first) && c <= static_cast<unsigned char>(last);
  };
  return numbered("iso", '2', '9') || numbered("3gp", '4', '9') || numbered("3g2", 'a', 'c');
}

// Decided in this order: CR3, HEIF, AVIF, the general image brands (whose
// compatible brands tell AVIF from HEIF), QuickTime, MP4.
PictureType isoMediaType(Bytes head) {
  const std::size_t box = ftypSize(head);
  if (box == 0) return PictureType::kUnknown;
  if (isBrand(head, 8, {"crx "})) return PictureType::kCr3;
  if (isBrand(head, 8, {"heic", "heix", "heim", "heis", "hevc", "hevx"})) return PictureType::kHeif;
  if (isBrand(head, 8, {"avif", "avis"})) return PictureType::kAvif;
  if (isBrand(head, 8, {"mif1", "mif2", "msf1"}))
    return hasCompatible(head, box, {"avif", "avis"}) ? PictureType::kAvif : PictureType::kHeif;
  if (isBrand(head, 8, {"qt  "})) return PictureType::kMov;
  if (isMp4Major(head)) return PictureType::kMp4;
  // Audio only, in a file that is an MP4 by its other brands.
  if (isBrand(head, 8, {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "})) return PictureType::kUnknown;
  return hasCompatible(head, box, {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "mp41", "mp42"})
             ? PictureType::kMp4
             : PictureType::kUnknown;
}

// --- QuickTime files made before `ftyp` ----------------------------------

bool isOldQuickTimeStart(Bytes head) { return isBrand(head, 4, {"moov", "wide", "free", "skip", "pnot"}); }

// A first box of a size within the file, then what a QuickTime movie has
// there: a `moov` that begins with one of its own boxes, or a box of
// padding or preview followed at its end by a box a movie holds.
bool isOldQuickTime(Bytes head, std::uint64_t fileSize) {
  if (head.size() < 8 || !isOldQuickTimeStart(head)) return false;
  const std::uint32_t declared = bigEndian32(head, 0);
  std::uint64_t size = declared;
  std::size_t header = 8;
  if (declared == 1) {
    if (head.size() < 16) return false;
    size = bigEndian64(head, 8);
    header = 16;
  }
  // 0 would run to the end of the file, which only `mdat` may; none of
  // the boxes a movie starts with is one.
  if (size < header || size > fileSize) return false;
  if (startsWith(head, 4, "moov"))
    return isBrand(head, header + 4, {"mvhd", "cmov", "trak", "udta", "prfl"});
  if (startsWith(head, 4, "wide") && size != 8) return false;
  if (size > head.size()) return false;
  return isBrand(head, static_cast<std::size_t>(size) + 4, {"moov", "mdat", "free", "skip", "wide", "pnot", "ftyp"});
}

// --- WebM and Matroska: an EBML header ----------------------------------

constexpr std::string_view kEbmlMagic = "\x1A\x45\xDF\xA3";

// An EBML variable-length number at `at`: its length in bytes (its first
// byte's leading zeros and one), at most `longest`; its value with the
// length's marker bit kept (an element ID) or taken away (a size). 0: none.
struct Vint {
  std::size_t length = 0;
  std::uint64_t value = 0;
  bool unknown = false;  // a size of all ones: "unknown"
};

Vint vintAt(Bytes head, std::size_t at, std::size_t longest, bool keepMarker) {
  if (at >= head.size() || head[at] == 0) return {};
  const std::size_t length = static_cast<std::size_t>(std::countl_zero(static_cast<unsigned char>(head[at]))) + 1;
  if (length > longest || head.size() - at < length) return {};
  Vint vint{length, keepMarker ? head[at] : static_cast<std::uint64_t>(head[at] & (0xFF >> length)), false};
  bool allOnes = (head[at] | ((0xFF << (8 - length)) & 0xFF)) == 0xFF;
  for (std::size_t i = 1; i < length; ++i) {
    vint.value = vint.value << 8 | head[at + i];
    allOnes = allOnes && head[at + i] == 0xFF;
  }
  vint.unknown = !keepMarker && allOnes;
  return vint;
}

// The header's child elements walked to its DocType (ID 42 82), whose
// value names the format.
PictureType ebmlType(Bytes head) {
  if (!startsWith(head, 0, kEbmlMagic)) return PictureType::kUnknown;
  const Vint headerSize = vintAt(head, 4, 8, false);
  if (headerSize.length == 0 || headerSize.unknown) return PictureType::kUnknown;
  std::size_t at = 4 + headerSize.length;
  const std::uint64_t end = at + headerSize.value;
  while (at < end) {
    const Vint id = vintAt(head, at, 4, true);
    if (id.length == 0) return PictureType::kUnknown;
    const Vint size = vintAt(head, at + id.length, 8, false);
    if (size.length == 0 || size.unknown) return PictureType::kUnknown;
    const std::size_t value = at + id.length + size.length;
    if (value > end || size.value > end - value) return PictureType::kUnknown;
    if (id.value == 0x4282) {
      if (size.value > head.size() - value) return PictureType::kUnknown;
      std::string_view docType(reinterpret_cast<const char*>(head.data() + value), static_cast<std::size_t>(size.value));
      while (!docType.empty() && docType.back() == '\0') docType.remove_suffix(1);
      if (docType == "webm") return PictureType::kWebm;
      if (docType == "matroska") return PictureType::kMkv;
      return PictureType::kUnknown;
    }
    at = value + static_cast<std::size_t>(size.value);
  }
  return PictureType::kUnknown;
}

// --- JPEG 2000 ----------------------------------------------------------

PictureType jpeg2000Type(Bytes head) {
  if (startsWith(head, 0, "\xFF\x4F\xFF\x51")) return PictureType::kJ2k;
  if (!startsWith(head, 0, std::string_view("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12)) ||
      !startsWith(head, 16, "ftyp"))
    return PictureType::kUnknown;
  if (isBrand(head, 20, {"jp2 ", "jpx ", "jph "})) return PictureType::kJp2;
  if (isBrand(head, 20, {"jpm "})) return PictureType::kJpm;
  if (isBrand(head, 20, {"mjp2"})) return PictureType::kMj2;
  return PictureType::kUnknown;
}

// --- ICO and CUR --------------------------------------------------------

bool isIconStart(Bytes head) {
  return startsWith(head, 0, std::string_view("\x00\x00\x01\x00", 4)) ||
         startsWith(head, 0, std::string_view("\x00\x00\x02\x00", 4));
}

// The header, then the first of the image entries, which must point at an
// image within the file, behind the entries, that begins as a BMP without
// its file header or as a PNG (where it begins within the first 4 KiB).
PictureType iconType(Bytes head, std::uint64_t fileSize) {
  if (!isIconStart(head) || head.size() < 22) return PictureType::kUnknown;
  const bool cursor = head[2] == 2;
  const std::uint32_t count = littleEndian16(head, 4);
  if (count == 0) return PictureType::kUnknown;
  constexpr std::size_t kEntry = 6;
  if (head[kEntry + 3] != 0) return PictureType::kUnknown;
  if (!cursor) {
    // For a cursor these two are its hot spot.
    const std::uint32_t planes = littleEndian16(head, kEntry + 4);
    const std::uint32_t bits = littleEndian16(head, kEntry + 6);
    if (planes > 1) return PictureType::kUnknown;
    if (bits != 0 && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return PictureType::kUnknown;
  }
  const std::uint64_t dataSize = littleEndian32(head, kEntry + 8);
  const std::uint64_t offset = littleEndian32(head, kEntry + 12);
  if (dataSize == 0 || offset < 6 + 16 * std::uint64_t{count} || offset + dataSize > fileSize)
    return PictureType::kUnknown;
  if (offset < std::min(head.size(), kLongestHead)) {
    const auto at = static_cast<std::size_t>(offset);
    if (!couldStartWith(head, at, std::string_view("\x28\x00\x00\x00", 4)) &&
        !couldStartWith(head, at, "\x89PNG\r\n\x1A\n"))
      return PictureType::kUnknown;
  }
  return cursor ? PictureType::kCur : PictureType::kIco;
}

// --- PSD and PSB --------------------------------------------------------

PictureType photoshopType(Bytes head) {
  if (!startsWith(head, 0, "8BPS") || head.size() < 26) return PictureType::kUnknown;
  const std::uint32_t version = bigEndian16(head, 4);
  if (version != 1 && version != 2) return PictureType::kUnknown;
  for (std::size_t at = 6; at < 12; ++at)
    if (head[at] != 0) return PictureType::kUnknown;
  const std::uint32_t channels = bigEndian16(head, 12);
  const std::uint32_t depth = bigEndian16(head, 22);
  const std::uint32_t mode = bigEndian16(head, 24);
  if (channels < 1 || channels > 56) return PictureType::kUnknown;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return PictureType::kUnknown;
  if (mode > 9 || mode == 5 || mode == 6) return PictureType::kUnknown;
  return version == 1 ? PictureType::kPsd : PictureType::kPsb;
}

// --- Text: SVG, and what unknown content plainly is ---------------------

std::string_view textOf(Bytes head) { return {reinterpret_cast<const char*>(head.data()), head.size()}; }

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the text starts: after a UTF-8 byte order mark and white space.
std::size_t textStart(std::string_view text) {
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size() && isXmlSpace(text[at])) ++at;
  return at;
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
    // The lead byte gives the length: C3 starts two bytes, E2 three, F0 four. Continuation bytes
    // and C0, C1 and F5 to FF start nothing and give 0.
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

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view expected) {
  if (text.size() < at || text.size() - at < expected.size()) return false;
  return equalsIgnoringCase(text.substr(at, expected.size()), expected);
}

// Past a DOCTYPE that starts at `at` ("<!DOCTYPE"), npos when it does not
// end within the text or names html. A quoted literal may hold any of
// '[', ']' and '>'; an internal subset ends at the '>' after its ']'.
std::size_t pastDoctype(std::string_view text, std::size_t at) {
  at += 9;
  if (at >= text.size() || !isXmlSpace(text[at])) return std::string_view::npos;
  while (at < text.size() && isXmlSpace(text[at])) ++at;
  const std::size_t name = at;
  while (at < text.size() && !isXmlSpace(text[at]) && text[at] != '[' && text[at] != '>') ++at;
  if (equalsIgnoringCase(text.substr(name, at - name), "html")) return std::string_view::npos;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, at + 1);
      if (close == std::string_view::npos) return close;
      at = close + 1;
    } else if (c == '[') {
      const std::size_t close = text.find(']', at + 1);
      if (close == std::string_view::npos) return close;
      const std::size_t end = text.find('>', close + 1);
      return end == std::string_view::npos ? end : end + 1;
    } else if (c == '>') {
      return at + 1;
    } else {
      ++at;
    }
  }
  return std::string_view::npos;
}

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The first element, after the prolog (processing instructions, comments,
// a DOCTYPE not of html), is `svg` or a prefixed `svg`, and its start tag
// names the SVG namespace.
bool isSvg(Bytes head) {
  if (!isText(head)) return false;
  const std::string_view text = textOf(head);
  std::size_t at = textStart(text);
  for (;;) {
    while (at < text.size() && isXmlSpace(text[at])) ++at;
    std::size_t past = std::string_view::npos;
    if (text.substr(at).starts_with("<?")) {
      past = text.find("?>", at + 2);
      if (past != std::string_view::npos) past += 2;
    } else if (text.substr(at).starts_with("<!--")) {
      past = text.find("-->", at + 4);
      if (past != std::string_view::npos) past += 3;
    } else if (startsWithNoCase(text, at, "<!DOCTYPE")) {
      past = pastDoctype(text, at);
    } else {
      break;
    }
    if (past == std::string_view::npos) return false;
    at = past;
  }
  if (at >= text.size() || text[at] != '<') return false;
  std::size_t end = ++at;
  while (end < text.size() && (isNameByte(text[end]) || text[end] == ':')) ++end;
  if (end >= text.size() || !(isXmlSpace(text[end]) || text[end] == '>' || text[end] == '/')) return false;
  const std::string_view name = text.substr(at, end - at);
  const std::size_t colon = name.find(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (local != "svg" || colon == 0 || local.find(':') != std::string_view::npos) return false;
  // The start tag, to its '>' outside a quoted value, or as far as was read.
  std::size_t tagEnd = end;
  for (char quote = 0; tagEnd < text.size(); ++tagEnd) {
    const char c = text[tagEnd];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  return text.substr(end, tagEnd - end).find("http://www.w3.org/2000/svg") != std::string_view::npos;
}

bool isHtml(Bytes head) {
  const std::string_view text = textOf(head);
  const std::size_t at = textStart(text);
  for (const std::string_view start : {"<!doctype html", "<html", "<head"})
    if (startsWithNoCase(text, at, start)) return true;
  return false;
}

// --- The other pictures -------------------------------------------------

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

bool isTiff(Bytes head) {
  for (const std::string_view start : {std::string_view("II\x2A\x00", 4), std::string_view("MM\x00\x2A", 4),
                                       std::string_view("II\x2B\x00", 4), std::string_view("MM\x00\x2B", 4)})
    if (startsWith(head, 0, start)) return true;
  return false;
}

// --- The table ----------------------------------------------------------

// The raw photos' extensions, right for TIFF content (and so for a CR2).
constexpr std::string_view kRawExtensions = "dng nef nrw cr2 arw srf sr2 pef srw 3fr erf kdc dcr mos iiq mef";

// Every fact about a type, in the order of PictureType. Extensions are
// written in small letters and digits, one space between them. An
// extension may be right for more than one type (heif, the raw ones), but
// it is either a picture extension or a kept one throughout the table.
struct TypeRow {
  PictureType type;
  std::string_view word;      // in JSON
  std::string_view label;     // for people: a msgid, translated where it is shown
  std::string_view given;     // the extension a file of the type is given
  std::string_view pictures;  // the right picture extensions
  std::string_view kept;      // the right kept extensions
};

constexpr std::array kTypeTable{
    TypeRow{PictureType::kJpeg, "jpeg", trLater("JPEG"), "jpg", "jpg jpeg jpe jfif", ""},
    TypeRow{PictureType::kGif, "gif", trLater("GIF"), "gif", "gif", ""},
    TypeRow{PictureType::kPng, "png", trLater("PNG"), "png", "png", ""},
    TypeRow{PictureType::kWebp, "webp", trLater("WebP"), "webp", "webp", ""},
    TypeRow{PictureType::kBmp, "bmp", trLater("BMP"), "bmp", "bmp", ""},
    TypeRow{PictureType::kTiff, "tiff", trLater("TIFF"), "tif", "tif tiff", kRawExtensions},
    TypeRow{PictureType::kHeif, "heif", trLater("HEIF"), "heic", "heic heif hif", ""},
    TypeRow{PictureType::kAvif, "avif", trLater("AVIF"), "avif", "avif heif", ""},
    TypeRow{PictureType::kJxl, "jxl", trLater("JPEG XL"), "jxl", "jxl", ""},
    TypeRow{PictureType::kJp2, "jp2", trLater("JPEG 2000"), "jp2", "jp2 jpx jpf jph", ""},
    TypeRow{PictureType::kJpm, "jpm", trLater("JPEG 2000 (JPM)"), "jpm", "jpm", ""},
    TypeRow{PictureType::kMj2, "mj2", trLater("Motion JPEG 2000"), "mj2", "mj2", ""},
    TypeRow{PictureType::kJ2k, "j2k", trLater("JPEG 2000 codestream"), "j2k", "j2k j2c jpc", ""},
    TypeRow{PictureType::kIco, "ico", trLater("ICO"), "ico", "ico", ""},
    TypeRow{PictureType::kCur, "cur", trLater("CUR"), "cur", "cur", ""},
    TypeRow{PictureType::kPsd, "psd", trLater("PSD"), "psd", "psd", ""},
    TypeRow{PictureType::kPsb, "psb", trLater("PSB"), "psb", "psb", ""},
    TypeRow{PictureType::kSvg, "svg", trLater("SVG"), "svg", "svg", ""},
    TypeRow{PictureType::kCr2, "cr2", trLater("Canon CR2"), "cr2", "", kRawExtensions},
    TypeRow{PictureType::kCr3, "cr3", trLater("Canon CR3"), "cr3", "", "cr3"},
    TypeRow{PictureType::kMp4, "mp4", trLater("MP4 video"), "mp4", "", "mp4 m4v 3gp 3g2 f4v"},
    TypeRow{PictureType::kMov, "mov", trLater("QuickTime video"), "mov", "", "mov qt"},
    TypeRow{PictureType::kWebm, "webm", trLater("WebM video"), "webm", "", "webm"},
    TypeRow{PictureType::kMkv, "mkv", trLater("Matroska video"), "mkv", "", "mkv"},
    TypeRow{PictureType::kUnknown, "unknown", trLater("unknown"), "", "", ""},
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

template <typename Each>
constexpr void forEachRight(const TypeRow& row, Each each) {
  forEachExtension(row.pictures, each);
  forEachExtension(row.kept, each);
}

constexpr bool listHolds(std::string_view list, std::string_view extension) {
  bool holds = false;
  forEachExtension(list, [&](std::string_view known) { holds = holds || known == extension; });
  return holds;
}

// Every row of its type, each extension lower-case letters or digits, none
// twice in a row, the given one among the right ones, and no extension a
// picture extension in one row and a kept one in another.
constexpr bool typeTableHolds() {
  if (!rowsInOrder(kTypeTable, &TypeRow::type, static_cast<std::size_t>(PictureType::kUnknown) + 1)) return false;
  if (!wordsDistinct(kTypeTable, &TypeRow::word)) return false;
  for (const TypeRow& row : kTypeTable) {
    const bool unknown = row.type == PictureType::kUnknown;
    bool sound = unknown == row.given.empty() && unknown == (row.pictures.empty() && row.kept.empty());
    if (!unknown && !listHolds(row.pictures, row.given) && !listHolds(row.kept, row.given)) sound = false;
    forEachRight(row, [&](std::string_view extension) {
      if (extension.empty()) sound = false;
      for (const char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) sound = false;
      std::size_t seen = 0;
      forEachRight(row, [&](std::string_view other) { seen += other == extension ? 1 : 0; });
      if (seen != 1) sound = false;
    });
    forEachExtension(row.pictures, [&](std::string_view extension) {
      for (const TypeRow& other : kTypeTable)
        if (listHolds(other.kept, extension)) sound = false;
    });
    if (!sound) return false;
  }
  return true;
}
static_assert(typeTableHolds(), "one row per PictureType, in its order, with sound extensions");

// The extensions of the whole table, each once, and whether each is a
// picture extension: the files a folder walk checks.
struct KnownExtension {
  std::string_view extension;
  bool picture;
};

constexpr std::size_t countAllExtensions() {
  std::size_t count = 0;
  for (std::size_t i = 0; i < kTypeTable.size(); ++i) {
    forEachRight(kTypeTable[i], [&](std::string_view extension) {
      bool earlier = false;
      for (std::size_t j = 0; j < i; ++j)
        forEachRight(kTypeTable[j], [&](std::string_view other) { earlier |= other == extension; });
      if (!earlier) ++count;
    });
  }
  return count;
}

constexpr auto kAllExtensions = [] {
  std::array<KnownExtension, countAllExtensions()> all{};
  std::size_t count = 0;
  for (const TypeRow& row : kTypeTable) {
    forEachRight(row, [&](std::string_view extension) {
      for (std::size_t i = 0; i < count; ++i)
        if (all[i].extension == extension) return;
      all[count++] = KnownExtension{extension, listHolds(row.pictures, extension)};
    });
  }
  return all;
}();

constexpr std::size_t kShortestExtension = [] {
  std::size_t shortest = kAllExtensions.front().extension.size();
  for (const KnownExtension& known : kAllExtensions) shortest = std::min(shortest, known.extension.size());
  return shortest;
}();

constexpr std::size_t kLongestExtension = [] {
  std::size_t longest = 0;
  for (const KnownExtension& known : kAllExtensions) longest = std::max(longest, known.extension.size());
  return longest;
}();

const TypeRow& factsOf(PictureType type) { return kTypeTable[static_cast<std::size_t>(type)]; }

// An extension of at most 8 bytes as one number, its bytes in small
// letters from the lowest byte up: a name holds no NUL, so no two
// extensions give the same number.
static_assert(kLongestExtension <= 8);
constexpr std::uint64_t keyOf(std::string_view extension) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < extension.size(); ++i)
    key |= std::uint64_t{static_cast<unsigned char>(lowerAscii(extension[i]))} << (8 * i);
  return key;
}

constexpr auto kAllExtensionKeys = [] {
  std::array<std::uint64_t, kAllExtensions.size()> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = keyOf(kAllExtensions[i].extension);
  return keys;
}();

// The table's entry for an extension; nullptr when it is none of them.
// Asked several times of every name of a folder: one comparison of a
// number per extension of the table.
const KnownExtension* knownExtension(std::string_view extension) {
  if (extension.size() < kShortestExtension || extension.size() > kLongestExtension) return nullptr;
  const std::uint64_t key = keyOf(extension);
  for (std::size_t i = 0; i < kAllExtensionKeys.size(); ++i)
    if (kAllExtensionKeys[i] == key) return &kAllExtensions[i];
  return nullptr;
}

}  // namespace

PictureType pictureTypeOf(Bytes head, std::uint64_t fileSize) {
  if (startsWith(head, 0, "\xFF\xD8\xFF")) return PictureType::kJpeg;
  if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) return PictureType::kGif;
  if (startsWith(head, 0, "\x89PNG\r\n\x1A\n")) return PictureType::kPng;
  if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return PictureType::kWebp;
  if (isBmp(head)) return PictureType::kBmp;
  if (isTiff(head)) return startsWith(head, 8, std::string_view("CR\x02\x00", 4)) ? PictureType::kCr2 : PictureType::kTiff;
  if (startsWith(head, 0, "\xFF\x0A") ||
      startsWith(head, 0, std::string_view("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12)))
    return PictureType::kJxl;
  for (const auto rule : {jpeg2000Type, photoshopType, ebmlType, isoMediaType})
    if (const PictureType type = rule(head); type != PictureType::kUnknown) return type;
  if (isOldQuickTime(head, fileSize)) return PictureType::kMov;
  if (const PictureType type = iconType(head, fileSize); type != PictureType::kUnknown) return type;
  return isSvg(head) ? PictureType::kSvg : PictureType::kUnknown;
}

bool wantsLongerHead(Bytes head, std::uint64_t fileSize) {
  if (fileSize <= head.size()) return false;
  if (head.size() >= 12 && startsWith(head, 4, "ftyp") && bigEndian32(head, 0) > head.size()) return true;
  if (startsWith(head, 0, kEbmlMagic) || isIconStart(head) || isOldQuickTimeStart(head)) return true;
  const std::string_view text = textOf(head);
  const std::size_t at = textStart(text);
  return at < text.size() && text[at] == '<';
}

std::string_view typeWord(PictureType type) { return factsOf(type).word; }
std::string_view typeLabel(PictureType type) { return factsOf(type).label; }
std::string_view newExtension(PictureType type) { return factsOf(type).given; }

bool isRightExtension(PictureType type, std::string_view extension) {
  bool right = false;
  forEachRight(factsOf(type), [&](std::string_view known) { right = right || equalsIgnoringCase(known, extension); });
  return right;
}

bool isPictureExtension(std::string_view extension) {
  const KnownExtension* known = knownExtension(extension);
  return known != nullptr && known->picture;
}

bool isCheckedExtension(std::string_view extension) { return knownExtension(extension) != nullptr; }

namespace {

// What unknown content plainly is, in the order of PlainKind.
struct PlainRow {
  PlainKind kind;
  std::string_view word;   // in JSON
  std::string_view label;  // for people: a msgid, translated where it is shown
};

constexpr std::array kPlainTable{
    PlainRow{PlainKind::kNone, "", ""},
    PlainRow{PlainKind::kText, "text", trLater("text")},
    PlainRow{PlainKind::kPdf, "pdf", trLater("PDF")},
    PlainRow{PlainKind::kZip, "zip", trLater("ZIP")},
    PlainRow{PlainKind::kHtml, "html", trLater("HTML")},
};
static_assert(rowsInOrder(kPlainTable, &PlainRow::kind, static_cast<std::size_t>(PlainKind::kHtml) + 1),
              "one row per PlainKind, in its order");

const PlainRow& plainFactsOf(PlainKind kind) { return kPlainTable[static_cast<std::size_t>(kind)]; }

}  // namespace

// HTML must be asked before text, since an HTML page usually passes isText as well; the same goes
// for the printable start of a PDF.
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
