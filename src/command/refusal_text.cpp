#include "command/refusal_text.h"

#include <cerrno>

#include "command/messages.h"

namespace tw::command {

std::string_view errnoText(int err) {
  switch (err) {
    case ENOENT: return text::kFileNotFound;
    case ENOTDIR: return text::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return text::kAccessDenied;
    case ENOSPC:
#ifdef EDQUOT  // Windows has none: a full quota is a full disk there
    case EDQUOT:
#endif
      return text::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL: return text::kInvalidName;
    case EEXIST: return text::kDuplicateOrNotFound;
    case EIO: return text::kDeviceError;
    default: return text::kAccessError;
  }
}

std::string_view refusalText(dos::Status status) {
  switch (status.refusal) {
    case dos::Refusal::kInvalidName: return text::kInvalidName;
    case dos::Refusal::kNotFound: return text::kFileNotFound;
    case dos::Refusal::kIsFolder:
    case dos::Refusal::kReadOnly: return text::kAccessDenied;
    case dos::Refusal::kExists: return text::kDuplicateOrNotFound;
    case dos::Refusal::kSystem:
    case dos::Refusal::kNone: break;
  }
  return errnoText(status.err);
}

}  // namespace tw::command
