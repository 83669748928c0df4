#include "os/name_steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace tw::os {

FileError renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
  if (renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return FileError::kNone;
  if (errno != EINVAL && errno != ENOSYS) return fileErrorFromErrno(errno);
  // The file system does not know RENAME_NOREPLACE: a hard link fails on an
  // existing name just as well, and the old name goes only once the new one
  // stands.
  if (linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return fileErrorFromErrno(errno);
  if (unlinkat(folderFd, from.c_str(), 0) != 0) {
    const int err = errno;
    unlinkat(folderFd, to.c_str(), 0);
    return fileErrorFromErrno(err);
  }
  return FileError::kNone;
}

std::string asideName(const std::string& name, unsigned attempt) {
  constexpr std::size_t kMaxNameLength = 255;
  static const std::string pid = std::to_string(getpid());
  std::string ending = ".typwacht-" + pid;
  if (attempt > 0) ending += "-" + std::to_string(attempt);
  return name.substr(0, kMaxNameLength - ending.size()) + ending;
}

Result<std::string> moveAside(int folderFd, const std::string& name) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string aside = asideName(name, attempt);
    const FileError moved = renameNoReplace(folderFd, name, aside);
    if (moved == FileError::kNone) return {std::move(aside), FileError::kNone};
    // A name of that kind left by another run: the next one.
    if (moved != FileError::kExists || attempt == 9) return {{}, moved};
  }
}

FileError putBack(int folderFd, const std::string& aside, const std::string& name) {
  const FileError back = renameNoReplace(folderFd, aside, name);
  return back == FileError::kNotFound ? FileError::kNone : back;
}

}  // namespace tw::os
