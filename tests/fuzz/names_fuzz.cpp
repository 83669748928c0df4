// Any name as the extended check shows it and writes it in JSON: a name
// that is safe is shown as it is; any other is quoted in the one documented
// form, which holds no control byte and no invalid UTF-8 and reads back to
// the very bytes; a JSON line holds the name as valid UTF-8 without a
// control written raw, and its raw bytes in base64 where it is no UTF-8,
// which decode to the very bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/utf8.h"
#include "scan/names.h"
#include "scan/report.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: '", what);
  for (const char c : text) std::fprintf(stderr, "\\x%02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "'\n");
  std::abort();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the $'...' form back, as a shell reads it: nullopt where it is not
// that form.
std::optional<std::string> readQuoted(std::string_view shown) {
  if (!shown.starts_with("$'") || !shown.ends_with("'") || shown.size() < 3) return std::nullopt;
  const std::string_view inside = shown.substr(2, shown.size() - 3);
  std::string bytes;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    const char c = inside[at];
    if (c == '\'') return std::nullopt;  // a quote ends the form early
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++at == inside.size()) return std::nullopt;
    switch (inside[at]) {
      case 'a': bytes += '\a'; break;
      case 'b': bytes += '\b'; break;
      case 't': bytes += '\t'; break;
      case 'n': bytes += '\n'; break;
      case 'v': bytes += '\v'; break;
      case 'f': bytes += '\f'; break;
      case 'r': bytes += '\r'; break;
      case 'e': bytes += '\x1B'; break;
      case '\\': bytes += '\\'; break;
      case '\'': bytes += '\''; break;
      case 'x': {
        if (at + 2 >= inside.size()) return std::nullopt;
        const int high = hexDigit(inside[at + 1]);
        const int low = hexDigit(inside[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return bytes;
}

std::optional<std::string> fromBase64(std::string_view text) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      std::size_t value = 0;
      if (c == '=') {
        ++padding;
      } else if ((value = kDigits.find(c)) == std::string_view::npos || padding > 0) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(c == '=' ? 0 : value);
    }
    if (padding > 2 || (padding > 0 && at + 4 != text.size())) return std::nullopt;
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

// No byte that a terminal could take for a control: C0, DEL, and the C1
// controls of UTF-8 (C2 80 to C2 9F).
bool holdsRawControl(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return true;
  }
  return false;
}

void checkShown(const std::string& name) {
  const std::string shown = tw::scan::shownName(name);
  if (!tw::scan::needsQuoting(name)) {
    if (shown != name) fail("a safe name is shown otherwise", name);
    return;
  }
  if (!tw::os::isValidUtf8(shown) || holdsRawControl(shown) || tw::scan::needsQuoting(shown))
    fail("the quoted form holds what it quotes", name);
  const std::optional<std::string> back = readQuoted(shown);
  if (!back || *back != name) fail("the quoted form does not read back", name);
}

void checkJson(const std::string& name) {
  tw::scan::Row row;
  row.path = name;
  row.newPath = name + ".png";
  row.action = tw::scan::Action::kWouldRename;
  const std::string line = tw::scan::jsonLine(row);
  if (!tw::os::isValidUtf8(line) || holdsRawControl(line)) fail("a JSON line holds a raw control", name);
  const nlohmann::json parsed = nlohmann::json::parse(line);
  for (const auto& [key, bytes] : {std::pair{"path", row.path}, std::pair{"new_path", row.newPath}}) {
    const std::string text = parsed.at(key).get<std::string>();
    const std::string bytesKey = std::string(key) + "_bytes";
    if (tw::os::isValidUtf8(bytes)) {
      if (text != bytes || parsed.contains(bytesKey)) fail("a UTF-8 name is written otherwise", bytes);
    } else {
      const std::optional<std::string> raw =
          parsed.contains(bytesKey) ? fromBase64(parsed.at(bytesKey).get<std::string>()) : std::nullopt;
      if (!raw || *raw != bytes) fail("the raw bytes do not come back", bytes);
    }
  }
  const std::string text = tw::scan::textLine(row);
  if (holdsRawControl(text) || !tw::os::isValidUtf8(text)) fail("a text line holds a raw control", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  checkShown(name);
  checkJson(name);
  const std::optional<std::string> back = fromBase64(tw::scan::base64(name));
  if (!back || *back != name) fail("base64 does not come back", name);
  return 0;
}
