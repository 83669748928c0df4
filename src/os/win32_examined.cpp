// The acts on examined files on Windows. The name is held by a handle with
// DELETE access that does not share deleting: while it is open, no other
// program can rename, delete or replace what stands under the name, so what
// is checked is what is renamed or deleted, through that very handle. The
// held examined file shares everything, so it stops no one; the steps of
// POSIX are taken only where a file system cannot rename through a handle:
// moved by path (MoveFileExW refuses a taken name in the same step),
// checked where it went, and moved back unless it is the examined file.
#include "os/examined.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "os/win32_real_folder.h"
#include "os/win32_system.h"

namespace tw::os {

namespace {

constexpr FileError kOk = FileError::kNone;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::function<void(Step, std::string_view)> betweenSteps;
bool noReplaceRefused = false;

void runBetweenSteps(Step step, std::string_view name) {
  if (betweenSteps) betweenSteps(step, name);
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow)};
}

bool isFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The name of the folder as a \\?\ path; nullopt for a name that cannot be
// one of its entries.
std::optional<std::wstring> pathIn(InFolder folder, std::string_view name) {
  const auto wide = fromWtf8(name);
  if (!wide) return std::nullopt;
  return childPath(folder.path, *wide);
}

// The entry under a name, opened itself (a link too, not its target), with
// DELETE access and not shared for deleting; `share` says whether others may
// go on writing.
struct HeldName {
  OwnedHandle handle;
  BY_HANDLE_FILE_INFORMATION info{};
  ActResult refused;  // when there is no handle: why not
};

HeldName holdName(const std::wstring& path, DWORD share) {
  HeldName held;
  held.handle =
      OwnedHandle(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held.handle) {
    held.refused = {fileErrorFromWin32(GetLastError())};
    return held;
  }
  if (!GetFileInformationByHandle(held.handle.get(), &held.info)) {
    held.refused = {fileErrorFromWin32(GetLastError())};
    held.handle.reset();
  }
  return held;
}

// The identity and facts of what `path` leads to, following a link.
std::optional<BY_HANDLE_FILE_INFORMATION> targetOf(const std::wstring& path) {
  const OwnedHandle target(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target || !GetFileInformationByHandle(target.get(), &info)) return std::nullopt;
  return info;
}

// The one rule of identity: the examined file is held, so no other file can
// have its number. A link stands for the examined file only where it counts
// as what it leads to; a reparse point that keeps the file's own data (a
// cloud file) is the file itself. The facts (size) of what it stands for go
// to `facts`.
bool standsFor(const HeldName& held, const std::wstring& path, const Examined& examined, ThroughLink link,
               BY_HANDLE_FILE_INFORMATION& facts) {
  facts = held.info;
  const bool reparse = (held.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const EntryKind kind = win32::entryKindOf(held.info.dwFileAttributes, reparse ? reparseTagOf(held.handle.get()) : 0);
  if (kind == EntryKind::kLink) {
    if (link == ThroughLink::kNo) return false;
    const auto target = targetOf(path);
    if (!target) return false;
    facts = *target;
  }
  // (A folder the interpreter's REN renames is known by its number too.)
  return idOf(facts) == examined.id();
}

// Renames the file of `handle` to `to` (a full path) without replacing
// anything: Windows refuses a name that is taken, in any letter case, in
// the same step.
bool renameThroughHandle(HANDLE handle, const std::wstring& to) {
  const std::size_t bytes = to.size() * sizeof(wchar_t);
  std::string buffer(sizeof(FILE_RENAME_INFO) + bytes, '\0');
  auto* const info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  to.copy(info->FileName, to.size());
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Windows' answers of a file system that cannot rename through a handle;
// and should a Windows take the target's \\?\ path for no name at all, the
// way by path gives the same answer for a name that is truly invalid.
bool cannotRenameThroughHandle(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_INVALID_NAME;
}

// The rename by path, for a file system that cannot rename through a
// handle: the steps of POSIX.
ActResult renameByPath(const std::wstring& from, const std::wstring& to, std::string_view toName,
                       const Examined& examined, ThroughLink link) {
  runBetweenSteps(Step::kMove, toName);
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return {fileErrorFromWin32(GetLastError())};
  runBetweenSteps(Step::kCheck, toName);
  BY_HANDLE_FILE_INFORMATION facts{};
  HeldName moved = holdName(to, kShareAll);
  if (moved.handle && standsFor(moved, to, examined, link, facts)) return {};
  moved.handle.reset();
  runBetweenSteps(Step::kPutBack, toName);
  if (!MoveFileExW(to.c_str(), from.c_str(), 0)) return {fileErrorFromWin32(GetLastError()), true, std::string(toName)};
  return {kOk, true};
}

}  // namespace

void setBetweenStepsForTesting(std::function<void(Step, std::string_view)> hook) { betweenSteps = std::move(hook); }

void setNoReplaceRefusedForTesting(bool refused) { noReplaceRefused = refused; }

Examined holdOpen(const Fd& file, FileId id) {
  if (!file) return Examined::identifiedAs(id);
  // A handle of its own that shares everything: the program's open one does
  // not share deleting, and would stop the interpreter's rename.
  const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(file.fd()));
  OwnedHandle reference(ReOpenFile(open, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, 0));
  if (!reference) return Examined::identifiedAs(id);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(reference.get()), _O_RDONLY);
  if (fd < 0) return Examined::identifiedAs(id);
  reference.release();
  return Examined(id, Fd{fd});
}

ActResult renameExamined(InFolder folder, std::string_view from, std::string_view to, Examined examined,
                         ThroughLink link) {
  const auto fromPath = pathIn(folder, from);
  const auto toPath = pathIn(folder, to);
  if (!fromPath || !toPath) return {FileError::kInvalidName};
  HeldName held = holdName(*fromPath, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!held.handle) return held.refused;
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!standsFor(held, *fromPath, examined, link, facts)) return {kOk, true};
  runBetweenSteps(Step::kAct, from);
  DWORD error = ERROR_NOT_SUPPORTED;
  if (!noReplaceRefused) {
    if (renameThroughHandle(held.handle.get(), *toPath)) return {};
    error = GetLastError();
  }
  if (!cannotRenameThroughHandle(error)) return {fileErrorFromWin32(error)};
  held.handle.reset();
  return renameByPath(*fromPath, *toPath, to, examined, link);
}

ActResult removeExaminedEmpty(InFolder folder, std::string_view name, Examined examined, ThroughLink link) {
  // The hold ends with this act: Windows deletes a file when its last handle
  // closes.
  const Examined ending = std::move(examined);
  const auto path = pathIn(folder, name);
  if (!path) return {FileError::kInvalidName};
  // Not even shared for writing: no one can write into the file between the
  // check that it is empty and its deletion.
  HeldName held = holdName(*path, FILE_SHARE_READ);
  if (!held.handle) return held.refused;
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!standsFor(held, *path, ending, link, facts) || isFolder(facts.dwFileAttributes) ||
      joined(facts.nFileSizeHigh, facts.nFileSizeLow) != 0)
    return {kOk, true};
  // The classic run's care: a read-only file (or link) is not deleted.
  if ((held.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {FileError::kReadOnly};
  runBetweenSteps(Step::kAct, name);
  if (!deleteOnClose(held.handle.get())) return {fileErrorFromWin32(GetLastError())};
  return {};
}

ActResult replaceExamined(InFolder folder, std::string_view name, std::string_view with, const Examined& examined) {
  const auto path = pathIn(folder, name);
  const auto work = pathIn(folder, with);
  if (!path || !work) return {FileError::kInvalidName};
  DWORD flags = 0;
  {
    // The entry itself (a link too), as it stands now.
    const OwnedHandle entry(CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (entry) {
      if (!GetFileInformationByHandle(entry.get(), &info)) return {fileErrorFromWin32(GetLastError())};
      if (idOf(info) != examined.id()) return {kOk, true};
      flags = MOVEFILE_REPLACE_EXISTING;
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return {fileErrorFromWin32(error)};
    }
  }
  runBetweenSteps(Step::kAct, name);
  if (MoveFileExW(work->c_str(), path->c_str(), flags)) return {};
  const DWORD error = GetLastError();
  return {error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? FileError::kExists : fileErrorFromWin32(error)};
}

}  // namespace tw::os
