#include "core/file_failure.h"

namespace tw {
namespace {

using E = FileError;
using C = FailureCode;

// The answers that mean the same at every step on a picture or a deletion.
C commonFailure(E error) {
  switch (error) {
    case E::kPathNotFound: return C::kPathNotFound;
    case E::kNoMemory: return C::kOutOfMemory;
    case E::kIoError: return C::kDeviceIoError;
    case E::kNameTooLong:
    case E::kInvalidName: return C::kBadFileName;
    default: return C::kPathFileAccessError;
  }
}

// Reading and closing name no file, and find no path: what the device says,
// a sharing conflict where it counts, else a refused access.
C transferFailure(E error, bool sharingCounts) {
  switch (error) {
    case E::kSharingConflict: return sharingCounts ? C::kPermissionDenied : C::kPathFileAccessError;
    case E::kNoMemory: return C::kOutOfMemory;
    case E::kIoError: return C::kDeviceIoError;
    default: return C::kPathFileAccessError;
  }
}

}  // namespace

FailureCode failureFor(FileStep step, FileError error) {
  switch (step) {
    case FileStep::kListingOpen:
      // A missing listing, and every failure not named here, is a missing file.
      switch (error) {
        case E::kPathNotFound: return C::kPathNotFound;
        case E::kSharingConflict: return C::kPermissionDenied;
        case E::kAccessRefused:
        case E::kReadOnly:
        case E::kIsDirectory: return C::kPathFileAccessError;
        default: return C::kFileNotFound;
      }
    case FileStep::kListingRead:
    case FileStep::kListingClose: return error == E::kSharingConflict ? C::kPermissionDenied : C::kPathFileAccessError;
    case FileStep::kProbeOpen:
    case FileStep::kProbeReopen:
      if (error == E::kSharingConflict) return C::kPermissionDenied;
      // Only a file that vanishes between two attempts, or right after it
      // was created, gets here missing.
      if (error == E::kNotFound) return C::kFileNotFound;
      // The probe refuses every name that is no valid file name before it
      // opens anything; the one that still gets here is ".", the folder
      // itself, and a folder is refused access in all three modes.
      if (error == E::kInvalidName) return C::kPathFileAccessError;
      return commonFailure(error);
    case FileStep::kProbeCreate: return error == E::kNoSpace ? C::kTooManyFiles : commonFailure(error);
    case FileStep::kProbeLength: return C::kBadRecordNumber;
    case FileStep::kProbeRead: return transferFailure(error, true);
    case FileStep::kProbeClose: return transferFailure(error, false);
    case FileStep::kDelete:
      // A folder under the name is no ordinary file of that name: the file
      // to be deleted does not exist.
      if (error == E::kNotFound || error == E::kIsDirectory) return C::kFileNotFound;
      if (error == E::kSharingConflict) return C::kPermissionDenied;
      return commonFailure(error);
    case FileStep::kCommandStart: return error == E::kNoMemory ? C::kOutOfMemory : C::kIllegalFunctionCall;
  }
  return C::kIllegalFunctionCall;
}

}  // namespace tw
