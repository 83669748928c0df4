#include "command/output.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/screen_text.h"

namespace tw::command {
namespace {

// The identity of the open file; nullopt only if the system cannot tell.
std::optional<FileId> identityOf(const dos::FileHandle& file) {
  const Result<dos::FileFacts> facts = dos::DosView::factsOf(file);
  if (!facts.ok()) return std::nullopt;
  return facts.value.id;
}

// Removes `name` if it still names the file `id`: never a file that another
// program has put under the name meanwhile.
void removeIfStill(const dos::DosView& view, const std::string& name, std::optional<FileId> id) {
  if (!id) return;
  const auto now = view.lookupExact(name);
  if (now.ok() && now.value.id == *id) view.remove(name);
}

}  // namespace

bool Output::toTerminal() const { return !discard_ && !file_ && isatty(STDOUT_FILENO) == 1; }

void Output::line(std::string_view piece) {
  text(piece);
  text("\r\n");
}

void Output::writePiece() {
  if (failed_ == FileError::kNone) failed_ = writeAll(file_.fd(), buffer_);
  buffer_.clear();
}

FileError Output::finish() {
  if (discard_) return FileError::kNone;
  if (!file_) {
    wrote_ = !buffer_.empty();
    // At a terminal a C1 control in a name would be a command to it; a file
    // or a pipe gets the bytes as they are.
    writeAll(STDOUT_FILENO, toTerminal() ? screenText(buffer_) : buffer_);
    return FileError::kNone;
  }
  if (failed_ == FileError::kNone) failed_ = writeAll(file_.fd(), buffer_);
  return closeWholeOrRemove(*folder_, std::move(file_), fileName_, failed_);
}

void Output::abandon() {
  buffer_.clear();
  if (!file_) return;
  const std::optional<FileId> id = identityOf(file_);
  file_.close();
  removeIfStill(*folder_, fileName_, id);
}

FileError writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileErrorFromErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return FileError::kNone;
}

FileError writeWholeOrRemove(const dos::DosView& view, dos::FileHandle file, const std::string& name,
                             std::string_view bytes) {
  const FileError written = writeAll(file.fd(), bytes);
  return closeWholeOrRemove(view, std::move(file), name, written);
}

FileError closeWholeOrRemove(const dos::DosView& view, dos::FileHandle file, const std::string& name,
                             FileError written) {
  const std::optional<FileId> id = identityOf(file);
  FileError err = written;
  // close() can be the first to report that the bytes did not all arrive.
  const FileError closeErr = file.close();
  if (err == FileError::kNone) err = closeErr;
  if (err != FileError::kNone) removeIfStill(view, name, id);
  return err;
}

}  // namespace tw::command
