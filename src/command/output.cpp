#include "command/output.h"

#include "os/fd.h"
#include "platform/screen_text.h"

namespace tw::command {

bool Output::toTerminal() const { return !discard_ && !file_ && os::isTerminal(os::kStandardOutput); }

void Output::line(std::string_view piece) {
  text(piece);
  text("\r\n");
}

void Output::writePiece() {
  if (failed_ == FileError::kNone) failed_ = os::writeAll(file_.fd(), buffer_);
  buffer_.clear();
}

FileError Output::finish() {
  if (discard_) return FileError::kNone;
  if (!file_) {
    wrote_ = !buffer_.empty();
    // At a terminal a C1 control in a name would be a command to it; a file
    // or a pipe gets the bytes as they are.
    os::writeAll(os::kStandardOutput, toTerminal() ? screenText(buffer_) : buffer_);
    return FileError::kNone;
  }
  if (failed_ == FileError::kNone) failed_ = os::writeAll(file_.fd(), buffer_);
  buffer_.clear();
  return file_.putInPlace(failed_);
}

void Output::abandon() {
  buffer_.clear();
  file_.drop();
}

}  // namespace tw::command
