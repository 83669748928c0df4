#include "command/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tw::command {

void Output::line(std::string_view piece) {
  buffer_.append(piece);
  buffer_.append("\r\n");
}

FileError Output::finish() {
  if (discard_) return FileError::kNone;
  if (!file_) {
    writeAll(STDOUT_FILENO, buffer_);
    return FileError::kNone;
  }
  return writeWholeOrRemove(*view_, std::move(file_), fileName_, buffer_);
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
  struct stat written {};
  const bool known = ::fstat(file.fd(), &written) == 0;
  FileError err = writeAll(file.fd(), bytes);
  const FileError closeErr = file.close();
  if (err == FileError::kNone) err = closeErr;
  if (err == FileError::kNone || !known) return err;
  // Only the file just written goes, not one that took its name meanwhile.
  const auto now = view.lookupExact(name);
  if (now.ok() && now.value.id == dos::fileIdOf(written))
    view.remove(name);
  return err;
}

}  // namespace tw::command
