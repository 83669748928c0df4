#include "platform/file_steps.h"

namespace tw {

FailureCode deletionFailure(FileError error) {
  switch (error) {
    case FileError::kNotFound: return FailureCode::kFileNotFound;
    case FileError::kPathNotFound: return FailureCode::kPathNotFound;
    case FileError::kSharingConflict: return FailureCode::kPermissionDenied;
    case FileError::kNoMemory: return FailureCode::kOutOfMemory;
    case FileError::kIoError: return FailureCode::kDeviceIoError;
    case FileError::kNameTooLong:
    case FileError::kInvalidName: return FailureCode::kBadFileName;
    case FileError::kNone:
    case FileError::kAccessRefused:
    case FileError::kIsDirectory:
    case FileError::kNoSpace:
    case FileError::kOther: break;
  }
  return FailureCode::kPathFileAccessError;
}

void deleteOrStop(Folder& folder, std::string_view name, Place where) {
  FileError error = folder.remove(name);
  if (error != FileError::kNone) failureStop(deletionFailure(error), where);
}

}  // namespace tw
