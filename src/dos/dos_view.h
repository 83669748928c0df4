// The DOS view of a folder: the system's side of it. It reads the entries a
// VFAT volume could hold into a name table (dos/dos_table.h), resolves names
// as DOS resolves them, and holds the file operations both executables use
// on them. Every name handed in names an entry of this one folder; nothing
// here ever reaches outside it. The system calls are the back-end's
// (posix_dos_view.cpp, win32_dos_view.cpp); the rest is portable
// (dos_view.cpp).
//
// Refusals are FileErrors (os/file_error.h): the program turns them into
// its failure codes, the interpreter into its own messages.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/examined.h"
#include "os/file_error.h"
#include "os/fd.h"
#include "os/file_id.h"
#include "dos/dos_names.h"
#include "dos/dos_table.h"
#include "dos/run_aliases.h"

namespace tw::dos {

// What the system tells of a file that is open.
struct FileFacts {
  FileId id;               // device and inode, or volume and file index
  std::uint64_t size = 0;  // bytes
  // When the file last changed, in nanoseconds since the epoch: the status
  // change time (ctime), which no program can set back; on Windows the last
  // write. 0 when the system does not tell.
  std::int64_t changed = 0;
};

enum class Access { kRead, kWrite, kReadWrite };

class DosView;

// A file written under a work name of its own beside the name it is meant
// for, and put in place under that name in one step once it is whole: a
// command killed while it writes (SIGKILL, the out-of-memory killer) leaves
// the name as it was, missing or with its old content whole, never a cut
// or empty file that looks like a result. What may stay behind then is the
// work file, which looks like neither a listing nor a picture.
//
// The work name is "_" and seven digits (of the process and an attempt)
// with the extension "$$$": a valid 8.3 name without a letter and without
// '~', so no picture pattern matches it, no other name equals it in another
// letter case, and it takes no alias another entry has or could be given.
// It is made exclusively (never an existing name, never through a link).
//
// Made by DosView::createAside, and bound to that view, which must outlive
// it. Unless put in place, the work file is removed when the AsideFile goes
// (and, on POSIX, on SIGINT, SIGTERM, SIGHUP and SIGQUIT once
// removeAsideFilesOnSignals() has been called).
class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { drop(); }
  AsideFile(AsideFile&& other) noexcept { *this = std::move(other); }
  AsideFile& operator=(AsideFile&& other) noexcept;
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // True while a work file is held, neither put in place nor removed.
  explicit operator bool() const { return !workName_.empty(); }
  // The work file, open for writing only.
  int fd() const { return file_.fd(); }
  // The name it is put in place under: the entry the name given resolved
  // to, or the name given when none.
  const std::string& name() const { return name_; }
  const std::string& workName() const { return workName_; }
  // When the work file was made, in seconds since the epoch: what DIR shows
  // of the name while the command runs.
  std::int64_t made() const { return made_; }

  // Closes the work file and puts it in place under name() in one step;
  // `written` says why the writes failed (kNone: they did not). Only what
  // stood under the name when the work file was made is replaced (a file,
  // a symbolic link itself, a name of a file that has others): a file that
  // another program, or this command, has put there meanwhile is kept, and
  // the answer is kExists. Whenever it does not succeed (a write or the
  // close failed, the name was taken), the work file is removed. kNone on
  // success, else the first error.
  FileError putInPlace(FileError written);
  // Closes and removes the work file; nothing when none is held.
  void drop();

 private:
  friend class DosView;
  const DosView* view_ = nullptr;
  os::Fd file_;
  std::string name_;
  std::string workName_;
  std::int64_t made_ = 0;
  // What stood under name_ when the work file was made: only that is
  // replaced; nothing (replaces_ false): the name must still be free.
  bool replaces_ = false;
  FileId replaced_;
  FileId work_;    // the work file itself
  int slot_ = -1;  // its place among the work files removed on a signal
};

// What DIR shows of a file being written aside: the work name not at all,
// and the name it is meant for as the empty file it stood for before the
// command ran (a name that is also DIR's redirection is created or emptied
// before DIR reads the folder, as DOS does).
struct StandIn {
  std::string_view workName;
  std::string_view shownName;
  std::int64_t made = 0;  // seconds since the epoch: when the work file was made
};

// On POSIX: from now on SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not
// ignored) first remove the work files of this process's AsideFiles and
// then end it by the same signal, as before. On Windows a console control
// event does the same. For the interpreter, which ends on them.
void removeAsideFilesOnSignals();

// How a rename finds out that its new name is another entry's in another
// letter case (or as an alias), before it renames.
struct RenameClash {
  enum class By {
    // Against `table`, read from this folder, `from` one of its entries:
    // a name or alias of another entry, ignoring case, is kExists; one of
    // `from` itself changes nothing, and the result is ok.
    kTable,
    // One pass over the folder, for a new name that holds no '~' and so is
    // no generated alias: a visible entry other than `from` whose name
    // equals it ignoring case is kExists. No stat but for links and unknown
    // kinds whose name clashes.
    kFolderRead,
    // The name is known to be taken in no letter case (the run index says
    // so): nothing is read.
    kKnownFree,
  };
  By by = By::kFolderRead;
  const DosTable* table = nullptr;  // for kTable

  static RenameClash against(const DosTable& table) { return {By::kTable, &table}; }
  static RenameClash byReadingTheFolder() { return {By::kFolderRead, nullptr}; }
  static RenameClash knownFree() { return {By::kKnownFree, nullptr}; }
};

// Whether opening a name follows a symbolic link (to a regular file only),
// or refuses it (kAccessRefused): COPY never reads a source through a link,
// which could join a file from elsewhere into one of this folder.
enum class Links { kFollowToFile, kRefuse };

// How much a table read tells of each entry. kNames gives name, alias and
// isFolder only, and costs a stat only for links and entries whose kind the
// folder does not tell; size, modified, readOnly and id stay unset, so ask
// lookupExact for them.
enum class Detail { kFull, kNames };

// A folder seen through DOS eyes. Owns the descriptor of the folder; every
// operation works relative to it.
class DosView {
 public:
  DosView() = default;
  explicit DosView(os::Fd folder) : folder_(std::move(folder)) {}

  // The current working folder.
  static Result<DosView> openCurrent();
  // The folder at `path`, following links, as a path given on a command
  // line is. REQUIRES: `path` is absolute (on Windows a relative one is
  // taken from the current folder).
  static Result<DosView> openFolder(std::string_view path);

  int folderFd() const { return folder_.fd(); }

  // From now on every table this view makes of the folder, and every name
  // it resolves, takes the run's aliases (dos/run_aliases.h), when they are
  // fixed: a name gets the alias fixed for it, a name without one an alias
  // no name of the run has had, fixed in its turn. `aliases` must outlive
  // the view.
  void useRunAliases(RunAliases* aliases) { runAliases_ = aliases; }

  // Reads the folder afresh: every visible entry, in DIR order, with aliases.
  // A name that cannot be held, a FIFO, socket or device, and a dangling
  // link are left out.
  Result<DosTable> read(Detail detail = Detail::kFull) const;
  // The names and aliases of only what DIR `pattern` may list, as
  // DosTable(entries, pattern) keeps it, in a NameTable: a listing needs
  // nothing else of an entry before it looks it up, and a table of names
  // alone is built and put in DIR order in a fraction of the time and room.
  // With `standIn`, its work name is left out, and its shown name is there
  // whatever stands under it, when the pattern may list it.
  Result<NameTable> readListable(std::string_view pattern, const StandIn* standIn = nullptr) const;
  // The names and aliases of read(Detail::kNames), as a NameTable: no
  // entry of the folder is ever held whole, only its name and alias.
  Result<NameTable> readNames() const;

  // Calls `visit` with the name of every entry of the folder but "." and
  // "..", those DIR leaves out included, in the folder's own order; nothing
  // else is looked at.
  FileError eachName(const std::function<void(std::string_view)>& visit) const;

  // One pass over the folder for both: `visit` gets every name as eachName
  // gives it, and `table` every entry readNames() would hold, added but not
  // finished. `steady` is set false when what the table holds could change
  // while no entry of the folder is added, removed or renamed: the folder
  // holds a symbolic link (what the link points to can change elsewhere),
  // or an entry whose kind it does not tell; and on a volume that keeps
  // short names of its own (Windows).
  FileError readNamesAndEachName(const std::function<void(std::string_view)>& visit, NameTable& table,
                                 bool& steady) const;

  // The entry `name` means, as DosTable::resolve finds it, with full
  // details; kNotFound when none (also for an invalid name). The exact name on disk wins anyway, so a visible entry of
  // that name is found without reading the whole folder.
  Result<DosEntry> resolve(std::string_view name) const;

  // The visible entry of exactly this name on disk, alias left empty;
  // kNotFound when there is none.
  Result<DosEntry> lookupExact(std::string_view name) const;

  // Opens the visible regular file of exactly this name on disk. Never
  // creates, never truncates, never changes content or mtime. A folder is
  // kIsDirectory; the read-only attribute refuses kWrite and kReadWrite
  // (kReadOnly), also for root. Opened with O_NOFOLLOW | O_NONBLOCK |
  // O_NOCTTY | O_CLOEXEC and checked with fstat, so that nothing put under
  // the name meanwhile is opened as a file; a symbolic link is followed only
  // to a regular file (opened with O_PATH, checked, then reopened through
  // /proc/self/fd), or refused with Links::kRefuse. When `opened` is given,
  // it receives the facts of the opened file, also when that file is
  // refused.
  Result<os::Fd> open(std::string_view name, Access access, FileFacts* opened = nullptr,
                          Links links = Links::kFollowToFile) const;

  // The facts of a file this view opened or created.
  static Result<FileFacts> factsOf(const os::Fd& file);

  // Creates an empty file of exactly this name (mode 0666 less the umask)
  // and closes it. Never follows a link and never touches an existing entry
  // (O_CREAT | O_EXCL | O_NOFOLLOW): an existing name is kExists.
  FileError createEmpty(std::string_view name) const;

  // For output redirection and the COPY destination: `existing` is the
  // entry `name` resolves to (nullptr when none), as resolve() gives it.
  // An invalid name, a folder, a read-only file and anything DIR does not
  // see under the name (a FIFO, a device) are refused at once; otherwise
  // nothing under the name is touched yet: the output is written to a work
  // file of its own (see AsideFile), put in place under the entry's name
  // (or exactly `name` when none) once whole. A file that has other names
  // too (a hard link) is never written through: the name is given the new
  // file, and the other names keep the old content; so is a symbolic link
  // (on Windows refused), and what it points to stays as it was. The work
  // file takes the mode (and, where the system allows, the owner) of a file
  // it replaces that has no other name, as emptying that file kept them.
  Result<AsideFile> createAside(const DosEntry* existing, std::string_view name) const;
  // The same, with `name` resolved in `table`.
  Result<AsideFile> createAside(const DosTable& table, std::string_view name) const {
    return createAside(table.resolve(name), name);
  }

  // Deletes the visible file of exactly this name on disk (a link itself,
  // not its target). A folder is kIsDirectory, the read-only attribute kReadOnly.
  FileError remove(std::string_view name) const;

  // Deletes the file of exactly this name on disk only while it is the file
  // `examined` (a link: only while it leads to that file; the link goes, not
  // its target), that file is still empty and not read-only (kReadOnly), by
  // the acts of os/examined.h: anything else found under the name is left
  // as it was (otherFile). A missing name is kNotFound.
  os::ActResult removeExamined(std::string_view name, os::Examined examined) const;

  // Renames `from` to `newName` and never replaces anything, not even in a
  // race. `newName` must be a name a VFAT volume can hold (kInvalidName
  // otherwise); an exact name on disk is always kExists. Whether a name
  // taken in another letter case, or as an alias, is seen first is
  // `clash`'s choice (see RenameClash). The read-only attribute does not
  // stop a rename. When `from` carries the identity of what it was resolved
  // to, only that file is renamed, by the acts of os/examined.h: a file
  // another program puts under the name, or exchanges with it, meanwhile is
  // never renamed in its place (otherFile). Without it, whatever stands
  // under the name is renamed (os/name_steps.h on POSIX, MoveFileExW
  // without replacing on Windows).
  os::ActResult rename(const DosEntry& from, std::string_view newName, const RenameClash& clash) const;

  // Bytes free for an unprivileged user on the folder's file system.
  Result<std::uint64_t> freeBytes() const;

  // The folder's path in the system's own form (UTF-8, with its drive on
  // Windows); nullopt when the system cannot tell.
  std::optional<std::string> path() const;

  // True when the folder itself has been deleted since it was opened.
  bool folderRemoved() const;

 private:
  // Every visible entry, in the folder's own order, aliases only as the
  // volume keeps them (Windows); the back-end's half of read(). With
  // `keep`, only the entries it keeps, asked with the name and the alias
  // the volume keeps (empty on POSIX) before anything else is looked at.
  using KeepEntry = std::function<bool(std::string_view name, std::string_view alias)>;
  Result<std::vector<DosEntry>> readEntries(Detail detail, const KeepEntry& keep = {}) const;
  // The same, each entry handed to `take` as it is read rather than
  // gathered (the back-end's).
  using TakeEntry = std::function<void(DosEntry&&)>;
  FileError eachEntry(Detail detail, const KeepEntry& keep, const TakeEntry& take) const;

  // True when a visible entry other than `from` has a name equal to
  // `newName` ignoring case; one pass over the folder (the back-end's).
  Result<bool> takenByAnother(const DosEntry& from, std::string_view newName) const;
  // The rename itself, never replacing anything (the back-end's).
  os::ActResult renameNoReplacing(const DosEntry& from, std::string_view newName) const;

  // The entry `name` means by the folder's table (an alias, or a name in
  // another letter case), with full details; `notFound` when none.
  Result<DosEntry> resolveByTable(std::string_view name, Result<DosEntry> notFound) const;

  friend class AsideFile;

  // The run's aliases, while they are fixed.
  RunAliases* aliasesNow() const { return runAliases_ != nullptr && runAliases_->fixed() ? runAliases_ : nullptr; }

  os::Fd folder_;
  RunAliases* runAliases_ = nullptr;
#ifdef _WIN32
  std::wstring path_;  // the folder as \\?\ path, for the calls that take names
#endif
};

// How many times this process has read the entries of a folder through the
// DOS view's back-end: what tests count to tell a table kept from one read
// again.
std::uint64_t folderReads();
// Counts one such read (the back-ends' folder reads call it).
void countFolderRead();

// The absolute path `path` in the short names its volume keeps for its
// parts, as GetShortPathNameW gives it on Windows (a part the volume keeps
// none for, with 8.3 names switched off, stays long; the whole path stays
// as it is when the system cannot tell). nullopt where the volume keeps no
// short names (POSIX): there they are the aliases the DOS view of each
// parent folder gives.
std::optional<std::string> shortPathKeptByVolume(std::string_view path);

// A modification time (seconds since the epoch) in local time, as DIR shows
// it; all zero when the system cannot tell.
std::tm localTimeOf(std::int64_t seconds);

}  // namespace tw::dos
