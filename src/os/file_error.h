// Why a file operation was refused, as every layer reports it: the DOS
// view, the program's folder and the interpreter's commands. The program
// turns these into failure codes with failureFor (core/file_failure.h), the
// interpreter into its messages (command/refusal_text.h).
#pragma once

#include <string_view>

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

// The one place that turns errno into a FileError: every file operation of
// both programs goes through it, or through one of the readings of a single
// step below, which differ from it only where that step's answer means
// something else.
FileError fileErrorFromErrno(int err);

// Looking a name up (stat, following links): a dangling link or one in a
// loop (ELOOP) is no entry at all, kNotFound.
FileError fileErrorOfLookup(int err);
// Opening a name without following a link: ELOOP (a link, dangling or in a
// loop, where the open follows none) and ENXIO (a FIFO without a reader, a
// socket) are no file to open, kNotFound.
FileError fileErrorOfOpen(int err);
// Opening a name where a link is refused: ELOOP is a refused access.
FileError fileErrorOfOpenRefusingLinks(int err);
// Opening a name where only a regular file will do, by its real name: a
// link (ELOOP) and what opens as no file (ENXIO: a FIFO without a reader,
// a socket) are a refused access, not a missing entry.
FileError fileErrorOfOpenOnlyAFile(int err);
// Opening again through /proc/self/fd what a link led to: without /proc
// (ENOENT) the file cannot be opened safely by any other way, a refused
// access.
FileError fileErrorOfReopenThroughLink(int err);
// Starting a process: a process limit (EAGAIN) leaves no room just as a lack
// of memory (ENOMEM) does, kNoMemory; any other answer means that it cannot
// be started, kOther.
FileError fileErrorOfProcessStart(int err);

// The system's own number behind the last FileError one of the mappings
// above (or a back-end's, such as Windows' error codes) gave on this
// thread, so that a failure can be traced to what the system said. With the
// environment variable TYPWACHT_TRACE_ERRORS set, every such refusal is
// also written to standard error as one line:
//   typwacht: MAPPING: system error NUMBER -> FILEERROR
struct SystemRefusal {
  std::string_view mapping;  // the name of the mapping that read it
  int number = 0;            // errno, or the Windows error code
  FileError error = FileError::kNone;
};
SystemRefusal lastSystemRefusal();
// Notes what a mapping read; the mappings call it for every answer but 0.
void noteSystemRefusal(std::string_view mapping, int number, FileError error);
// The name of a FileError, as the trace writes it ("kNotFound").
std::string_view fileErrorName(FileError error);

// A value, or why there is none.
template <typename T>
struct Result {
  T value{};
  FileError error = FileError::kNone;
  bool ok() const { return error == FileError::kNone; }
};

}  // namespace tw
