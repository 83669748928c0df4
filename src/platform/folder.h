// The current folder as the program sees it: files opened, created and
// deleted by their DOS names. Every name is resolved by the DOS view's rules
// (exact name, 8.3 alias, name ignoring case) and stays inside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/file_id.h"

namespace tw {

// Why a file operation was refused. fileErrorFromErrno (dos_folder.cpp)
// is the one place that turns errno into these.
enum class FileError {
  kNone,
  kNotFound,          // ENOENT for the name itself (or the name is not seen)
  kPathNotFound,      // ENOTDIR, ENOENT for a folder part
  kAccessRefused,     // EACCES, EPERM, EROFS, the read-only attribute
  kSharingConflict,   // ETXTBSY, EBUSY, EWOULDBLOCK
  kIsDirectory,       // EISDIR, or the name is a folder
  kNoSpace,           // ENOSPC, EDQUOT
  kNoMemory,          // ENOMEM, EMFILE, ENFILE
  kIoError,           // EIO
  kNameTooLong,       // ENAMETOOLONG
  kInvalidName,       // holds '/' or '\', is "." or "..", or is empty
  kOther,             // anything else
};

FileError fileErrorFromErrno(int err);

template <typename T>
struct Result {
  T value{};
  FileError error = FileError::kNone;
  bool ok() const { return error == FileError::kNone; }
};

class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Reads up to buffer.size() bytes from the current position (the start
  // after opening); 0 at the end of the file. Retries short reads only as far
  // as the platform needs; a short count before the end is allowed.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
  virtual Result<std::uint64_t> length() = 0;
  virtual FileId id() const = 0;
  // Closes the file; returns the close error, if any. Destruction closes too.
  virtual FileError close() = 0;
};

enum class OpenMode { kReadWrite, kWriteOnly, kReadOnly };

class Folder {
 public:
  virtual ~Folder() = default;

  // Each of these runs stepCheck first.

  // Opens an existing regular file. Never creates. A folder gives
  // kIsDirectory; the read-only attribute refuses kReadWrite and kWriteOnly
  // (kAccessRefused), also for root.
  Result<std::unique_ptr<OpenFile>> open(std::string_view name, OpenMode mode);
  // Creates an empty file under exactly this name, never following a link
  // (O_CREAT | O_EXCL), and closes it.
  FileError createEmpty(std::string_view name);
  // Deletes the file the name resolves to (a link itself, not its target).
  // The read-only attribute refuses (kAccessRefused); a folder is kIsDirectory.
  FileError remove(std::string_view name);
  // Builds the table of names and aliases once; from then on short names are
  // resolved against it (a name not in it falls back to its exact name), so
  // that renames during the run cannot shift short names under the listing.
  void freezeNames();
  // The file the interpreter's REN would take for `name` right now (resolved
  // afresh, not against the frozen table); nullopt when none.
  std::optional<FileId> identifyAsInterpreter(std::string_view name);

 protected:
  virtual Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode) = 0;
  virtual FileError doCreateEmpty(std::string_view name) = 0;
  virtual FileError doRemove(std::string_view name) = 0;
  virtual void doFreezeNames() = 0;
  virtual std::optional<FileId> doIdentifyAsInterpreter(std::string_view name) = 0;
};

// The real folder: the current working directory through the DOS view.
std::unique_ptr<Folder> makeFolder();

}  // namespace tw
