#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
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

struct Source {
  std::string content;
  FileId id;
};

// Reads the whole file, straight into `content`, which is given room for
// `size` bytes (what the file held when it was opened) and one more, so
// that a file of that size is read without moving what came before; a file
// that has grown since is read whole all the same. kNone on success.
FileError readAll(const dos::FileHandle& file, std::uint64_t size, std::string& content) {
  constexpr std::size_t kLeast = 65536;
  std::size_t filled = 0;
  content.resize(static_cast<std::size_t>(size) + 1);
  while (true) {
    if (filled == content.size()) content.resize(std::max(content.size() * 2, kLeast));
    const ssize_t n = ::read(file.fd(), content.data() + filled, content.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      content.resize(filled);
      return fileErrorFromErrno(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return FileError::kNone;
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
    auto file = view.open(entry.value.name, dos::Access::kRead, &opened);
    if (!file.ok()) {
      out.line(refusalText(file.error));
      return false;
    }
    Source source{"", opened.id};
    if (const FileError err = readAll(file.value, opened.size, source.content); err != FileError::kNone) {
      out.line(refusalText(err));
      return false;
    }
    sources.push_back(std::move(source));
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
  std::string result;
  if (request->joined) {
    TextJoin join;
    std::size_t total = 0;
    for (const Source& source : sources) total += source.content.size();
    join.reserve(total);
    for (const Source& source : sources) join.add(source.content);
    result = join.take();
  } else {
    result = std::move(sources.front().content);
  }
  // Everything that can run out of memory comes before the destination is
  // made: a destination made and never written would pass for a copy.
  const std::string destinationName = target.ok() ? target.value.name : std::string(request->destination);
  auto destination = view.createOrEmpty(target.ok() ? &target.value : nullptr, request->destination);
  if (!destination.ok()) {
    out.line(refusalText(destination.error));
    return false;
  }
  if (!target.ok() && index != nullptr) index->add(request->destination);
  if (const FileError err = writeWholeOrRemove(view, std::move(destination.value), destinationName, result);
      err != FileError::kNone) {
    out.line(refusalText(err));
    return false;
  }
  out.line(text::kCopiedOne);
  return true;
}

}  // namespace tw::command
