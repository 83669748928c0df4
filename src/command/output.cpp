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
  return writeWholeOrRemove(*view_, std::move(file_), fileName_, buffer_);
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

int writeWholeOrRemove(const dos::DosView& view, dos::FileHandle file, const std::string& name,
                       std::string_view bytes) {
  const auto written = dos::DosView::factsOf(file);
  const bool known = written.ok();
  int err = writeAll(file.fd(), bytes);
  const int closeErr = file.close();
  if (err == 0) err = closeErr;
  if (err == 0 || !known) return err;
  // Only the file just written goes, not one that took its name meanwhile.
  const auto now = view.lookupExact(name);
  if (now.ok() && now.value.id == written.value.id)
    view.remove(name);
  return err;
}

}  // namespace tw::command
