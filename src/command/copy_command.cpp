#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/commands.h"
#include "command/messages.h"
#include "command/refusal_text.h"
#include "command/text_join.h"

namespace tw::command {
namespace {

struct CopyRequest {
  std::vector<std::string_view> sources;
  std::string_view destination;
  bool joined = false;  // '+' was used: join as text
};

// Splits the words further at '+' (so "a+b" and "a + b" mean the same) and
// reads: SOURCE (+ SOURCE)* DEST. nullopt when the words do not fit that.
std::optional<CopyRequest> parseCopy(std::span<const std::string_view> args) {
  std::vector<std::string_view> tokens;
  for (std::string_view word : args) {
    while (!word.empty()) {
      const std::size_t plus = word.find('+');
      if (plus != 0) tokens.push_back(word.substr(0, plus));
      if (plus == std::string_view::npos) break;
      tokens.push_back("+");
      word.remove_prefix(plus + 1);
    }
  }
  CopyRequest request;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (tokens[i] == "+") return std::nullopt;
    request.sources.push_back(tokens[i++]);
    if (i == tokens.size() || tokens[i] != "+") break;
    request.joined = true;
    ++i;
  }
  if (i + 1 != tokens.size()) return std::nullopt;
  request.destination = tokens[i];
  return request;
}

// A source open for reading, and the file it is.
struct Source {
  os::Fd file;
  FileId id;
};

// Room for the piece of a source read at a time: the join of the listings
// of a folder of a million pictures goes through it some 250 times, and
// holds no more than it.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// Writes the sources to `destination` as they are read: joined as text,
// each up to its first 0x1A and one 0x1A at the end, or the one source
// byte for byte. kNone when all of it was written.
FileError copyInto(int destination, std::vector<Source>& sources, bool joined, std::span<char> room) {
  TextJoin join;
  for (Source& source : sources) {
    join.startSource();
    while (!(joined && join.sourceEnded())) {
      const Result<std::size_t> got = source.file.read(room);
      if (!got.ok()) return got.error;
      if (got.value == 0) break;
      const std::string_view piece(room.data(), got.value);
      if (const FileError err = os::writeAll(destination, joined ? join.take(piece) : piece); err != FileError::kNone)
        return err;
    }
    source.file.close();
  }
  return joined ? os::writeAll(destination, TextJoin::end()) : FileError::kNone;
}

}  // namespace

bool runCopy(const dos::DosView& view, RunIndex* index, std::span<const std::string_view> args, Output& out) {
  const auto request = parseCopy(args);
  if (!request) {
    out.line(text::kSyntaxError);
    return false;
  }
  std::vector<Source> sources;
  for (std::string_view name : request->sources) {
    const auto entry = view.resolve(name);
    if (!entry.ok() && entry.error != FileError::kNotFound) {
      out.line(refusalText(entry.error));
      return false;
    }
    if (!entry.ok() || entry.value.isFolder) continue;  // skipped, as DOS does
    dos::FileFacts opened;
    // Never through a link: it could join a file from outside the folder
    // (one only its owner may read) into the destination.
    auto file = view.open(entry.value.name, dos::Access::kRead, &opened, dos::Links::kRefuse);
    if (!file.ok()) {
      out.line(refusalText(file.error));
      return false;
    }
    sources.push_back(Source{std::move(file.value), opened.id});
  }
  if (sources.empty()) {
    out.line(text::kFileNotFound);
    return false;
  }
  const auto target = resolveName(view, index, request->destination);
  if (!target.ok() && target.error != FileError::kNotFound) {
    out.line(refusalText(target.error));
    return false;
  }
  if (target.ok()) {
    for (const Source& source : sources) {
      if (source.id == target.value.id) {
        out.line(text::kCopyOntoItself);
        return false;
      }
    }
  }
  // Everything that can run out of memory comes before the destination is
  // made: a destination made and never written would pass for a copy.
  const std::unique_ptr<char[]> room(new char[kPiece]);
  // Written aside and put in place when whole: a COPY killed meanwhile
  // leaves the destination as it was.
  auto destination = view.createAside(target.ok() ? &target.value : nullptr, request->destination);
  if (!destination.ok()) {
    out.line(refusalText(destination.error));
    return false;
  }
  if (!target.ok() && index != nullptr) index->add(request->destination);
  // A source that cannot be read to its end leaves no cut destination
  // behind, just as a destination that cannot take it all.
  const FileError copied = copyInto(destination.value.fd(), sources, request->joined, {room.get(), kPiece});
  if (const FileError err = destination.value.putInPlace(copied); err != FileError::kNone) {
    out.line(refusalText(err));
    return false;
  }
  out.line(text::kCopiedOne);
  return true;
}

}  // namespace tw::command
