// The listing reader and the line parser from raw bytes, checked against a
// plain restatement of their rules: the same lines come out, the same lines
// are accepted with the same names, and every accepted entry has a picture
// extension and a short name of at most 12 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "listing/listing_parser.h"
#include "listing/listing_reader.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: '%.*s'\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 400)), text.data());
  std::abort();
}

// A file in memory that hands out at most `chunk` bytes per read, so that
// line ends and 0x1A fall on every side of a buffer boundary.
class MemoryFile : public tw::OpenFile {
 public:
  MemoryFile(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  tw::Result<std::size_t> read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    return {n};
  }
  tw::Result<std::uint64_t> length() override { return {bytes_.size()}; }
  tw::FileId id() const override { return {}; }
  tw::FileError close() override { return tw::FileError::kNone; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// The byte rules of the combined listing, one byte at a time.
std::vector<std::string> referenceLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    bool behindStoredLf = false;
    while (i < bytes.size()) {
      const char b = bytes[i++];
      if (b == '\r' && !behindStoredLf) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      behindStoredLf = b == '\n';
      if (b != '\0') line += b;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The field scan, short name, long name and filter, with 1-based positions.
std::optional<tw::ListingEntry> referenceParse(std::string_view line) {
  std::size_t p = 12, n = 0, lastStart = 0;
  do {
    const std::size_t q = p < line.size() ? line.find(' ', p) : std::string_view::npos;  // position > p
    if (q != std::string_view::npos) {
      std::size_t r = q;
      while (r < line.size() && line[r] == ' ') ++r;
      p = r + 1;
      lastStart = p;
    } else {
      p = 0;
    }
    ++n;
  } while (p != 0);
  if (n <= 3) return std::nullopt;
  tw::ListingEntry e;
  e.longName = std::string(line.substr(lastStart - 1));
  const std::size_t dot = e.longName.rfind('.');
  if (dot != std::string::npos) {
    e.extension = lowerAscii(std::string_view(e.longName).substr(dot + 1));
    e.baseName = e.longName.substr(0, dot);
  }
  if (e.extension != "gif" && e.extension != "jpg" && e.extension != "jpeg") return std::nullopt;
  std::string base(line.substr(0, 8));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  const std::string_view ext = line.substr(9, 3);
  e.shortName = ext == "   " ? base : base + "." + std::string(ext);
  return e;
}

void checkLine(std::string_view line) {
  const std::optional<tw::ListingEntry> got = tw::parseListingLine(line);
  const std::optional<tw::ListingEntry> want = referenceParse(line);
  if (got.has_value() != want.has_value())
    fail(got ? "accepted, should be rejected" : "rejected, should be accepted", line);
  if (!got) return;
  if (got->shortName != want->shortName) fail("shortName", line);
  if (got->longName != want->longName) fail("longName", line);
  if (got->extension != want->extension) fail("extension", line);
  if (got->baseName != want->baseName) fail("baseName", line);
  if (got->shortName.size() > 12) fail("shortName longer than 12", line);
  if (got->longName.find(' ') != std::string::npos) fail("space in longName", line);
}

}  // namespace

// Input: the first byte picks the read chunk and the buffer size, the rest is
// the listing file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + (data[0] & 0x0F) * 37;
  const std::size_t bufferSize = (data[0] >> 4) == 0 ? 1 : (data[0] >> 4) * 11;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<std::string> want = referenceLines(bytes);
  tw::ListingReader reader(std::make_unique<MemoryFile>(bytes, chunk), bufferSize);
  std::size_t index = 0;
  try {
    while (!reader.atEnd()) {
      const std::string line = reader.readLine();
      if (index >= want.size()) fail("more lines than the listing holds", line);
      if (line != want[index]) fail("line differs", want[index]);
      checkLine(line);
      ++index;
    }
  } catch (const tw::FailureStop& stop) {
    if (stop.code() != tw::FailureCode::kIllegalFunctionCall || index >= want.size() ||
        want[index].size() <= tw::ListingReader::kMaxLineLength)
      fail("unexpected failure stop", bytes);
    return 0;
  }
  if (index != want.size()) fail("fewer lines than the listing holds", bytes);
  // Every line the listing holds, whole, also goes through the parser on its
  // own, so that the parser sees lines the reader never builds (LF inside).
  checkLine(bytes);
  return 0;
}
