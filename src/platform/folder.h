// The current folder as the program sees it: files opened, created and
// deleted by their DOS names. Every name is resolved by the DOS view's rules
// (exact name, 8.3 alias, name ignoring case) and stays inside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/examined.h"
#include "os/file_error.h"
#include "os/file_id.h"
#include "platform/picture_looks.h"

namespace tw {

class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Reads up to buffer.size() bytes from the current position (the start
  // after opening); 0 at the end of the file. Retries short reads only as far
  // as the platform needs; a short count before the end is allowed.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
  virtual Result<std::uint64_t> length() = 0;
  virtual FileId id() const = 0;
  // When the file last changed (FileFacts::changed), as it was opened;
  // nullopt when that cannot be told.
  virtual std::optional<std::int64_t> changed() const { return std::nullopt; }
  // Closes the file; returns the close error, if any. Destruction closes too.
  virtual FileError close() = 0;
  // The file held as the examined one (os/examined.h): while the value
  // lives, also after close(), the file is not freed, so its number cannot
  // be given to another file meanwhile; the hold shares nothing with other
  // programs. Known by its identity only where the system gives no hold.
  // Never throws.
  virtual os::Examined hold() const { return os::Examined::identifiedAs(id()); }
};

enum class OpenMode { kReadWrite, kWriteOnly, kReadOnly };

// Whether the file of `diskName` is the one a listing line names by
// `listedName`, its long name as the line's last field: all of the name, or,
// since a listing line shows only the last word of a name with spaces in it
// ("beach day.gif" is read as "day.gif"), the end of it after a space.
bool isListedAs(std::string_view diskName, std::string_view listedName);

// A picture is opened read-write, else writing only, else reading only: the
// refusals the next, more modest, mode may get past.
inline bool aModestModeMayGetPast(FileError error) {
  return error == FileError::kAccessRefused || error == FileError::kReadOnly || error == FileError::kSharingConflict;
}

class Folder {
 public:
  virtual ~Folder() = default;

  // Each of these runs stepCheck first. When memory runs out in any of
  // them, the answer is kNoMemory; none of them stops the run.

  // Opens an existing regular file. Never creates. A folder gives
  // kIsDirectory; the read-only attribute refuses kReadWrite and kWriteOnly
  // (kReadOnly), also for root. With `listedName` (a listing line's long
  // name), only the file of that name (isListedAs): when `name` stands for
  // another file, nothing is opened, and the answer is no file and no
  // error.
  Result<std::unique_ptr<OpenFile>> open(std::string_view name, OpenMode mode, std::string_view listedName = {});
  // Creates an empty file under exactly this name, never following a link
  // (O_CREAT | O_EXCL), and closes it.
  FileError createEmpty(std::string_view name);
  // Deletes the file the name resolves to (a link itself, not its target).
  // The read-only attribute refuses (kReadOnly); a folder is kIsDirectory.
  FileError remove(std::string_view name);
  // Deletes the file the name resolves to only while it is the file
  // `examined` (held until then) and still empty, never another one put
  // under the name meanwhile. Whatever else is found under the name is left
  // as it is, with kNone as if it had been deleted. The read-only attribute
  // refuses (kReadOnly); a missing name is kNotFound; a file that had to be
  // moved aside and could not be put back is the refusal of that step.
  FileError removeExamined(std::string_view name, os::Examined examined);
  // Builds the table of names and aliases once, with the run's aliases;
  // from then on short names are resolved against it (a name not in it
  // falls back to its exact name), so that renames during the run cannot
  // shift short names under the listing.
  // When the folder cannot be read now, names keep being resolved afresh and
  // each operation reports the failure itself: kNone then, as for a table
  // built; only a shortage of memory is an answer (kNoMemory).
  FileError freezeNames();
  // The looks ahead at its pictures this folder offers now, which live as
  // long as the folder; nullptr where it offers none (no frozen table, a
  // folder that cannot be used, a system or folder without them): the run
  // then starts no threads for looks.
  virtual PictureLooks* looks() { return nullptr; }

 protected:
  virtual Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode,
                                                   std::string_view listedName) = 0;
  virtual FileError doCreateEmpty(std::string_view name) = 0;
  virtual FileError doRemove(std::string_view name) = 0;
  virtual FileError doRemoveExamined(std::string_view name, os::Examined examined) = 0;
  virtual void doFreezeNames() = 0;
};

// The way the program tells the bundled interpreter which file it examined
// for the rename command that follows (through the run index), so that REN
// renames that file alone; the program holds the file until the command
// has run.
class InterpreterHandOver {
 public:
  virtual ~InterpreterHandOver() = default;

  // Hands over the file examined under `shortName` for the rename command
  // whose first name is `renameSource`, and tells whether the interpreter's
  // REN would take that very file for it right now (`renameSource` resolved
  // afresh, not against the frozen table). REN then finds the file in
  // another letter case without reading the folder, and refuses to rename a
  // different file that another program has put under the name meanwhile.
  // Nothing is handed over without a run index. Runs stepCheck first; an
  // error only for a shortage of memory (kNoMemory).
  Result<bool> handOver(std::string_view renameSource, std::string_view shortName, const os::Examined& examined);

 protected:
  virtual bool doHandOver(std::string_view renameSource, std::string_view shortName, FileId examined) = 0;
};

// The folder of the classic run, with its hand-over to the interpreter:
// the one object knows the names the run resolved.
class RunFolder : public Folder, public InterpreterHandOver {};

class RunIndex;
class StartNames;

// The real folder: the current working directory through the DOS view.
// With a run index, the files the program creates and examines are noted
// in it. With `start`, freezeNames takes the names kept from the program's
// start when they can be brought up to date, and reads the folder only when
// they cannot.
std::unique_ptr<RunFolder> makeFolder(RunIndex* index = nullptr);
std::unique_ptr<RunFolder> makeFolder(RunIndex* index, std::unique_ptr<StartNames> start);

}  // namespace tw
