/*
 * Picks the interpreter's message for a file step that was refused, merging reasons the messages
 * do not tell apart.
 */
#include "command/refusal_text.h"

#include "command/messages.h"

namespace tw::command {

std::string_view refusalText(FileError error) {
  switch (error) {
    case FileError::kNotFound: return text::kFileNotFound;
    case FileError::kPathNotFound: return text::kPathNotFound;
    case FileError::kAccessRefused:
    case FileError::kReadOnly:
    case FileError::kSharingConflict:
    case FileError::kIsDirectory: return text::kAccessDenied;
    case FileError::kExists: return text::kDuplicateOrNotFound;
    case FileError::kNoSpace: return text::kDiskFull;
    case FileError::kIoError: return text::kDeviceError;
    case FileError::kNameTooLong:
    case FileError::kInvalidName: return text::kInvalidName;
    // kNone ends at the general access message as well, so a caller has to test for success before
    // asking for a text.
    case FileError::kNone:
    case FileError::kNoMemory:
    case FileError::kOther: break;
  }
  return text::kAccessError;
}

}  // namespace tw::command
