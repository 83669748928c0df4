// What a command writes: collected while the command runs, then written
// with write(2) in one go to standard output, to a redirection file, or
// nowhere (>nul).
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_view.h"

namespace tw::command {

class Output {
 public:
  // Writes to standard output.
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // From now on the text goes to this file instead.
  void redirectTo(dos::FileHandle file) { file_ = std::move(file); }
  // From now on the text is thrown away.
  void discard() { discard_ = true; }

  void text(std::string_view piece) { buffer_.append(piece); }
  // The text and CR LF.
  void line(std::string_view piece);

  const std::string& collected() const { return buffer_; }

  // Writes what was collected and closes a redirection file. Returns the
  // errno when a redirection file could not take it all, else 0; errors on
  // standard output are ignored.
  int finish();

 private:
  std::string buffer_;
  dos::FileHandle file_;
  bool discard_ = false;
};

// Writes all bytes to `fd`, retrying short writes and EINTR; returns the
// errno of a failure, 0 on success.
int writeAll(int fd, std::string_view bytes);

}  // namespace tw::command
