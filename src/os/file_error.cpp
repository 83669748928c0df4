/*
 * Translates errno values into FileError. generalReading holds the shared table, and most public
 * mappings override only the one or two numbers that mean something else for their step before
 * falling back on it; process start has a short table of its own. Each mapping passes its answer
 * through noted, which records a nonzero number in a per-thread slot and, with tracing on, prints
 * it.
 */
#include "os/file_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tw {
namespace {

// A success does not clear this, so it describes the latest refusal on this thread, not
// necessarily the latest operation.
thread_local SystemRefusal lastRefusal;

// The environment is looked up once, at the first refusal noted. Presence alone counts: a value of
// 0 or an empty one also turns tracing on.
bool tracing() {
  static const bool on = std::getenv("TYPWACHT_TRACE_ERRORS") != nullptr;
  return on;
}

FileError noted(std::string_view mapping, int err, FileError error) {
  if (err != 0) noteSystemRefusal(mapping, err, error);
  return error;
}

// Records nothing itself, so that a refusal is noted once, under the name of the mapping that was
// called.
FileError generalReading(int err) {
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

}  // namespace

FileError fileErrorFromErrno(int err) { return noted("fileErrorFromErrno", err, generalReading(err)); }

FileError fileErrorOfLookup(int err) {
  return noted("fileErrorOfLookup", err, err == ELOOP ? FileError::kNotFound : generalReading(err));
}

FileError fileErrorOfOpen(int err) {
  return noted("fileErrorOfOpen", err, err == ELOOP || err == ENXIO ? FileError::kNotFound : generalReading(err));
}

FileError fileErrorOfOpenRefusingLinks(int err) {
  return noted("fileErrorOfOpenRefusingLinks", err, err == ELOOP ? FileError::kAccessRefused : generalReading(err));
}

// Overrides the same two numbers as fileErrorOfOpen with the opposite answer: ENXIO gives
// kAccessRefused here and kNotFound there.
FileError fileErrorOfOpenOnlyAFile(int err) {
  return noted("fileErrorOfOpenOnlyAFile", err,
               err == ELOOP || err == ENXIO ? FileError::kAccessRefused : generalReading(err));
}

FileError fileErrorOfReopenThroughLink(int err) {
  return noted("fileErrorOfReopenThroughLink", err, err == ENOENT ? FileError::kAccessRefused : generalReading(err));
}

// Does not fall back on generalReading, which would read EAGAIN as kSharingConflict. EMFILE
// therefore gives kOther here, not kNoMemory.
FileError fileErrorOfProcessStart(int err) {
  FileError error = FileError::kOther;
  if (err == 0) error = FileError::kNone;
  if (err == ENOMEM || err == EAGAIN) error = FileError::kNoMemory;
  return noted("fileErrorOfProcessStart", err, error);
}

SystemRefusal lastSystemRefusal() { return lastRefusal; }

void noteSystemRefusal(std::string_view mapping, int number, FileError error) {
  // Keeps a view of the mapping name, not a copy, so the text must outlive the slot; the mappings
  // above pass string literals.
  lastRefusal = SystemRefusal{mapping, number, error};
  if (!tracing()) return;
  // A string_view need not end in a null byte, hence the explicit lengths.
  std::fprintf(stderr, "typwacht: %.*s: system error %d -> %.*s\n", static_cast<int>(mapping.size()), mapping.data(),
               number, static_cast<int>(fileErrorName(error).size()), fileErrorName(error).data());
}

std::string_view fileErrorName(FileError error) {
  switch (error) {
    case FileError::kNone: return "kNone";
    case FileError::kNotFound: return "kNotFound";
    case FileError::kPathNotFound: return "kPathNotFound";
    case FileError::kAccessRefused: return "kAccessRefused";
    case FileError::kReadOnly: return "kReadOnly";
    case FileError::kSharingConflict: return "kSharingConflict";
    case FileError::kIsDirectory: return "kIsDirectory";
    case FileError::kExists: return "kExists";
    case FileError::kNoSpace: return "kNoSpace";
    case FileError::kNoMemory: return "kNoMemory";
    case FileError::kIoError: return "kIoError";
    case FileError::kNameTooLong: return "kNameTooLong";
    case FileError::kInvalidName: return "kInvalidName";
    case FileError::kOther: return "kOther";
  }
  return "kOther";
}

}  // namespace tw
