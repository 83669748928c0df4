#include "command/output.h"

#include <unistd.h>

#include <cerrno>

namespace tw::command {

void Output::line(std::string_view piece) {
  buffer_.append(piece);
  buffer_.append("\r\n");
}

int Output::finish() {
  if (discard_) return 0;
  if (!file_) {
    writeAll(STDOUT_FILENO, buffer_);
    return 0;
  }
  const int writeError = writeAll(file_.fd(), buffer_);
  const int closeError = file_.close();
  return writeError != 0 ? writeError : closeError;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace tw::command
