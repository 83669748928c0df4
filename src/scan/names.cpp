/*
 * Sorts folder entries by name, splits off and replaces extensions, and turns names into text that
 * can be shown or encoded. A name goes through needsQuoting first: shownName returns it unchanged
 * if that finds nothing, otherwise it builds the PowerShell or the POSIX form one character at a
 * time. A caller must have had a value from extensionOf before it calls renamedName, which does
 * not check for a dot. No state is kept between calls.
 */
#include "scan/names.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/ascii_case.h"
#include "os/utf8.h"
#include "scan/name_order.h"

namespace tw::scan {

void sortByName(std::vector<RealEntry>& entries) {
  if (entries.size() < 2) return;
  // Indices are sorted instead of entries: the sort reads each name through a view into its entry,
  // so no entry may move before the sort is done. Afterwards order[place] is the index of the
  // entry that belongs at `place`.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  sortNames(std::span<std::size_t>(order), [&entries](std::size_t i) { return std::string_view(entries[i].name); });
  // The entries move into their places in the vector itself, one cycle of
  // the order at a time: no second vector of them. An index that is its
  // own place marks an entry in place.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    RealEntry first = std::move(entries[start]);
    // With names c, a, b the order is 1, 2, 0. From start 0, c is set aside, a moves to 0, b to 1,
    // and at place 2 the index found is the start, so c goes there. Each step marks its place as
    // done, so the outer loop skips it later.
    for (std::size_t place = start;;) {
      const std::size_t from = std::exchange(order[place], place);
      if (from == start) {
        entries[place] = std::move(first);
        break;
      }
      entries[place] = std::move(entries[from]);
      place = from;
    }
  }
}

std::optional<std::string_view> extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// "IMG.JPG" as a PNG becomes "IMG.PNG", while "a.Jpg", "a.123" and "a." get "png". Without a dot,
// rfind's npos plus one wraps to 0, and the whole name would be taken for the extension and lost.
std::string renamedName(std::string_view name, PictureType type) {
  const std::size_t dot = name.rfind('.');
  const std::string_view old = name.substr(dot + 1);
  bool hasCapital = false;
  bool hasSmall = false;
  for (const char c : old) {
    hasCapital = hasCapital || (c >= 'A' && c <= 'Z');
    hasSmall = hasSmall || (c >= 'a' && c <= 'z');
  }
  std::string renamed(name.substr(0, dot + 1));
  const std::string_view extension = newExtension(type);
  renamed += hasCapital && !hasSmall ? upperAscii(extension) : std::string(extension);
  return renamed;
}

namespace {

// The length of the valid UTF-8 character at `at`, 0 when there is none.
std::size_t characterLength(std::string_view text, std::size_t at) { return os::utf8CharacterLength(text.substr(at)); }

// Needs the length of a valid character at `at`. The second byte is then at least 0x80, so only
// its upper bound is tested: C2 85 is a control, C2 A0 is not.
bool isControlCharacter(std::string_view text, std::size_t at, std::size_t length) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (length == 1) return c < 0x20 || c == 0x7F;
  // U+0080 to U+009F: C2 80 to C2 9F.
  return length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

// Quotes, backslashes and dollar signs alone do not count; they are escaped only once something
// else forces the quoting.
bool needsQuoting(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text, at);
    if (length == 0 || isControlCharacter(text, at, length)) return true;
    at += length;
  }
  return false;
}

namespace {

// The PowerShell form of shownName.
std::string powerShellQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  // Digits are put in front, lowest first: 0x9F gives F, then 9F, so `u{9F}.
  const auto point = [&](std::uint32_t code) {
    std::string digits;
    do {
      digits.insert(digits.begin(), kHex[code & 0xF]);
      code >>= 4;
    } while (code != 0);
    shown += "`u{" + digits + "}";
  };
  for (std::size_t at = 0; at < text.size();) {
    const os::Utf8Character c = os::decodeUtf8(text.substr(at), os::Surrogates::kAllowed);
    if (c.length == 0) {
      point(0xFFFD);
      ++at;
      continue;
    }
    // Advanced before the switch because its cases `continue` the outer loop; the plain copy below
    // therefore looks back by c.length.
    at += c.length;
    switch (c.point) {
      case 0: shown += "`0"; continue;
      case '\a': shown += "`a"; continue;
      case '\b': shown += "`b"; continue;
      case '\t': shown += "`t"; continue;
      case '\n': shown += "`n"; continue;
      case '\v': shown += "`v"; continue;
      case '\f': shown += "`f"; continue;
      case '\r': shown += "`r"; continue;
      case 0x1B: shown += "`e"; continue;
      case '"': shown += "`\""; continue;
      case '$': shown += "`$"; continue;
      case '`': shown += "``"; continue;
      default: break;
    }
    const bool control = c.point < 0x20 || (c.point >= 0x7F && c.point <= 0x9F);
    const bool typographicQuote = c.point == 0x201C || c.point == 0x201D || c.point == 0x201E;
    const bool surrogate = c.point >= 0xD800 && c.point <= 0xDFFF;
    if (control || typographicQuote || surrogate) {
      point(c.point);
    } else {
      shown.append(text.substr(at - c.length, c.length));
    }
  }
  return shown + "\"";
}

}  // namespace

std::string shownName(std::string_view text, os::Quoting quoting) {
  if (!needsQuoting(text)) return std::string(text);
  if (quoting == os::Quoting::kPowerShell) return powerShellQuoted(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = "$'";
  // Always two digits, so that a hex digit following in the name is not read as part of the
  // escape.
  const auto hexByte = [&](unsigned char c) {
    shown += "\\x";
    shown += kHex[c >> 4];
    shown += kHex[c & 0xF];
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text, at);
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      hexByte(c);
      ++at;
      continue;
    }
    if (isControlCharacter(text, at, length)) {
      // Switches on the first byte. A C1 control starts with C2, so it reaches the default, which
      // writes both bytes: \xC2\x85.
      switch (c) {
        case '\a': shown += "\\a"; break;
        case '\b': shown += "\\b"; break;
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\v': shown += "\\v"; break;
        case '\f': shown += "\\f"; break;
        case '\r': shown += "\\r"; break;
        case 0x1B: shown += "\\e"; break;
        default:
          for (std::size_t i = 0; i < length; ++i) hexByte(static_cast<unsigned char>(text[at + i]));
      }
    } else if (c == '\\' || c == '\'') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  shown += '\'';
  return shown;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the other
    // bits. A lone "M" (0x4D) gives the group 0x4D0000, so digits 19 and 16, and "TQ==".
    std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[at])} << 16;
    if (left > 1) group |= std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    encoded += kDigits[group >> 18 & 0x3F];
    encoded += kDigits[group >> 12 & 0x3F];
    encoded += left > 1 ? kDigits[group >> 6 & 0x3F] : '=';
    encoded += left > 2 ? kDigits[group & 0x3F] : '=';
  }
  return encoded;
}

}  // namespace tw::scan
