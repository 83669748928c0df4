#include "command/output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/screen_text.h"

namespace tw::command {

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
  buffer_.clear();
  return file_.putInPlace(failed_);
}

void Output::abandon() {
  buffer_.clear();
  file_.drop();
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

}  // namespace tw::command
