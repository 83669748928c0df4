#include "core/file_error.h"

#include <cerrno>

namespace tw {

FileError fileErrorFromErrno(int err) {
  // EWOULDBLOCK is EAGAIN on most systems; a switch would list it twice.
  if (err == EAGAIN || err == EWOULDBLOCK) return FileError::kSharingConflict;
  switch (err) {
    case 0: return FileError::kNone;
    case ENOENT: return FileError::kNotFound;
    case ENOTDIR: return FileError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return FileError::kAccessRefused;
    case ETXTBSY:
    case EBUSY: return FileError::kSharingConflict;
    case EISDIR: return FileError::kIsDirectory;
    case EEXIST: return FileError::kExists;
    case ENOSPC:
#ifdef EDQUOT  // Windows has none: a full quota is a full disk there
    case EDQUOT:
#endif
      return FileError::kNoSpace;
    case ENOMEM:
    case EMFILE:
    case ENFILE: return FileError::kNoMemory;
    case EIO: return FileError::kIoError;
    case ENAMETOOLONG: return FileError::kNameTooLong;
    default: return FileError::kOther;
  }
}

}  // namespace tw
