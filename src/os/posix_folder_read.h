// One read of a folder by its descriptor on POSIX, as the DOS view and the
// folder of real names both read one: on a copy of the descriptor (which
// fdopendir takes over), from the start, "." and ".." left out, each entry
// with its kind as the folder tells it. Some file systems tell none
// (DT_UNKNOWN); the entry itself is then asked where the caller wants the
// kind anyway.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "os/entry_kind.h"
#include "os/file_error.h"

namespace tw::os {

struct FolderItem {
  std::string_view name;  // valid while the entry is visited
  EntryKind kind = EntryKind::kOther;
  // False when the folder does not tell the kind and the entry was not
  // asked: `kind` is then kOther and means nothing.
  bool told = true;
};

// What a read does with an entry whose kind the folder does not tell: ask
// the entry itself (fstatat, never following a link), or leave it untold
// for a caller that looks at such entries its own way.
enum class UntoldKinds { kAsk, kLeave };

// From now on every folder read takes the kind of every entry as untold,
// as a file system without entry types gives them: the seam by which the
// tests show that both readers see such a folder as they see one with
// types. Not for use while other threads read folders.
void setKindsUntoldForTesting(bool untold);
bool kindsUntold();

EntryKind kindOfMode(mode_t mode);

// The kind a folder tells of an entry (DT_UNKNOWN: none).
inline EntryKind kindOfType(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::kFile;
    case DT_DIR: return EntryKind::kFolder;
    case DT_LNK: return EntryKind::kLink;
    default: return EntryKind::kOther;
  }
}

// Calls `visit(const FolderItem&)` for every entry of the folder but "."
// and ".."; why the folder could not be read, if it could not.
template <typename Visit>
FileError forEachEntry(int folderFd, UntoldKinds untold, Visit visit) {
  // fdopendir takes over the descriptor it is given, so it gets a copy,
  // which shares its read position with the folder's: rewound first.
  const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return fileErrorFromErrno(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listFd), closedir);
  if (!dir) {
    const int err = errno;
    ::close(listFd);
    return fileErrorFromErrno(err);
  }
  rewinddir(dir.get());
  const bool noTypes = kindsUntold();
  for (;;) {
    errno = 0;
    const dirent* item = readdir(dir.get());
    if (item == nullptr) return fileErrorFromErrno(errno);
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    FolderItem entry{name, kindOfType(item->d_type), !noTypes && item->d_type != DT_UNKNOWN};
    if (!entry.told && untold == UntoldKinds::kAsk) {
      // Gone since the read: nothing that could be opened as what it was.
      struct stat st {};
      entry.kind = fstatat(folderFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                                 : EntryKind::kOther;
      entry.told = true;
    } else if (!entry.told) {
      entry.kind = EntryKind::kOther;
    }
    visit(static_cast<const FolderItem&>(entry));
  }
}

}  // namespace tw::os
