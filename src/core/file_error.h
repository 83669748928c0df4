// Why a file operation was refused, as every layer reports it: the DOS
// view, the program's folder and the interpreter's commands. The program
// turns these into failure codes with failureFor (core/file_failure.h), the
// interpreter into its messages (command/refusal_text.h).
#pragma once

namespace tw {

enum class FileError {
  kNone,
  kNotFound,         // ENOENT for the name itself (or the name is not seen)
  kPathNotFound,     // ENOTDIR, ENOENT for a folder part
  kAccessRefused,    // EACCES, EPERM, EROFS; a link where none may be
  kReadOnly,         // the read-only attribute refuses writing or deleting
  kSharingConflict,  // ETXTBSY, EBUSY, EWOULDBLOCK
  kIsDirectory,      // EISDIR, or the name is a folder where a file is needed
  kExists,           // EEXIST: the name to create or rename to is taken
  kNoSpace,          // ENOSPC, EDQUOT
  kNoMemory,         // ENOMEM, EMFILE, ENFILE
  kIoError,          // EIO
  kNameTooLong,      // ENAMETOOLONG
  kInvalidName,      // empty, holds '/' or '\', is "." or "..", or cannot be held
  kOther,            // anything else
};

// The one place that turns errno into a FileError; every file operation of
// both programs goes through it.
FileError fileErrorFromErrno(int err);

// A value, or why there is none.
template <typename T>
struct Result {
  T value{};
  FileError error = FileError::kNone;
  bool ok() const { return error == FileError::kNone; }
};

}  // namespace tw
