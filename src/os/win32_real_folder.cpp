// A folder by its real names on Windows. Names are UTF-16 on the system and
// WTF-8 in the program (os/win32_system.h), so that every name a folder
// holds round-trips, also one with an unpaired surrogate. Every call takes
// the folder's \\?\ path and one name of it, so that Windows turns no name
// into a device (NUL, COM1), a stream ("a.jpg:x") or another folder, and
// strips no trailing dot or space. The folder is held open without
// FILE_SHARE_DELETE: it cannot be renamed or deleted while the check works
// in it (nor can a folder above it on Windows, which refuses to rename a
// folder with anything open below it), so its path keeps naming it.
#include "os/win32_real_folder.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "os/win32_system.h"

namespace tw {

namespace {

using os::OwnedHandle;

constexpr FileError kOk = FileError::kNone;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Others may go on reading and writing, but no one may rename or delete
// what the program holds.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::function<void(std::string_view)> betweenCheckAndAct;
bool renameWithoutHandle = false;

FileError lastError() { return os::fileErrorFromWin32(GetLastError()); }

bool isInvalidRealName(std::string_view name) {
  // ':' would name a stream of a file, '\0' would end the name early.
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
}

// The UTF-16 of a name of the folder; nullopt for one that cannot name an
// entry of it.
std::optional<std::wstring> wideName(std::string_view name) {
  if (isInvalidRealName(name)) return std::nullopt;
  return os::fromWtf8(name);
}

bool isFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool isReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber, os::joined(info.nFileIndexHigh, info.nFileIndexLow)};
}

Examined examinedOf(const BY_HANDLE_FILE_INFORMATION& info) {
  Examined examined;
  examined.id = idOf(info);
  examined.size = os::joined(info.nFileSizeHigh, info.nFileSizeLow);
  examined.modifiedNs = os::nanosecondsOf(info.ftLastWriteTime);
  return examined;
}

// The reparse tag of what a handle opened; 0 when Windows does not tell.
DWORD reparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

// What a handle opened itself (a link, not its target) is.
EntryKind kindOfOpened(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  return win32::entryKindOf(info.dwFileAttributes,
                            isReparsePoint(info.dwFileAttributes) ? reparseTagOf(handle) : 0);
}

// Opens a file for reading its first bytes without changing its last access
// time, where the handle may ask that (a dry run leaves even that time as
// it was); else just for reading.
os::OwnedHandle openForReading(const std::wstring& path, DWORD flags) {
  constexpr DWORD kRead = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  os::OwnedHandle file(
      CreateFileW(path.c_str(), kRead | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (file) {
    FILETIME unchanged{0xFFFFFFFF, 0xFFFFFFFF};
    SetFileTime(file.get(), nullptr, &unchanged, nullptr);
    return file;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT) return file;
  return os::OwnedHandle(CreateFileW(path.c_str(), kRead, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Why a file could not be opened to be read: a folder is kIsDirectory (it
// opens only as a folder), a link that is not to be followed kAccessRefused.
FileError whyNotReadable(const std::wstring& path, DWORD error, bool followLink) {
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && isFolder(attributes))
      return isReparsePoint(attributes) && !followLink ? FileError::kAccessRefused : FileError::kIsDirectory;
  }
  return os::fileErrorOfWin32OpenOnlyAFile(error);
}

Result<Probe> readHead(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  Probe probe;
  probe.file = examinedOf(info);
  while (probe.count < Probe::kHeadSize) {
    DWORD got = 0;
    if (!ReadFile(file, probe.head.data() + probe.count, static_cast<DWORD>(Probe::kHeadSize - probe.count), &got,
                  nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return {Probe{}, lastError()};
    }
    if (got == 0) break;
    probe.count += got;
  }
  return {probe, kOk};
}

// A handle on the examined file under a name, opened with DELETE access
// and without FILE_SHARE_DELETE: while it is held, no other program can
// rename, delete or replace the file under that name, so what was checked
// is what is then renamed or deleted. A link is opened itself, and so is
// never the examined file.
struct HeldExamined {
  os::OwnedHandle handle;
  ActResult result;  // when there is no handle: why not
  DWORD attributes = 0;
};

HeldExamined holdExamined(const std::wstring& path, const Examined& examined, DWORD share) {
  HeldExamined held;
  held.handle = os::OwnedHandle(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.handle) {
    const DWORD error = GetLastError();
    // A folder opens only as one: it stands under the name now.
    const DWORD attributes = error == ERROR_ACCESS_DENIED ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && isFolder(attributes)) {
      held.result = {kOk, true};
    } else {
      held.result = {os::fileErrorFromWin32(error), false};
    }
    return held;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held.handle.get(), &info)) {
    held.result = {lastError(), false};
    held.handle.reset();
    return held;
  }
  if (isFolder(info.dwFileAttributes) || examinedOf(info) != examined) {
    held.result = {kOk, true};
    held.handle.reset();
    return held;
  }
  held.attributes = info.dwFileAttributes;
  return held;
}

void runBetweenCheckAndAct(std::string_view name) {
  if (betweenCheckAndAct) betweenCheckAndAct(name);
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

// Whether the file under `path` is the examined one, looked at without
// following a link.
bool isExaminedAt(const std::wstring& path, const Examined& examined) {
  const os::OwnedHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return file && GetFileInformationByHandle(file.get(), &info) && !isFolder(info.dwFileAttributes) &&
         examinedOf(info) == examined;
}

// The rename where a file system cannot rename through a handle: checked,
// moved without replacing anything, and checked again where it went; what
// is not the examined file goes back under its name, again without
// replacing anything.
ActResult renameByPath(const std::wstring& from, const std::wstring& to, std::string_view name,
                       const Examined& examined) {
  {
    const HeldExamined held = holdExamined(from, examined, kShareReadWrite);
    if (!held.handle) return held.result;
  }
  runBetweenCheckAndAct(name);
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return {os::fileErrorFromWin32(GetLastError()), false};
  if (isExaminedAt(to, examined)) return {kOk, false};
  if (!MoveFileExW(to.c_str(), from.c_str(), 0)) return {os::fileErrorFromWin32(GetLastError()), true};
  return {kOk, true};
}

// The path of an open folder as Windows finds it, links resolved.
std::wstring finalPathOf(HANDLE folder, const std::wstring& fallback) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fallback;
    if (length < path.size()) {
      path.resize(length);
      return os::longPathOf(path);
    }
    path.resize(length);
  }
}

class Win32RealFolder final : public RealFolder {
 public:
  Win32RealFolder(std::wstring path, os::OwnedHandle handle, FileId id, DWORD longestName)
      : path_(std::move(path)), handle_(std::move(handle)), id_(id), longestName_(longestName) {}

  FileId id() const override { return id_; }

  Result<std::vector<RealEntry>> list() const override {
    std::vector<RealEntry> entries;
    const FileError err = os::forEachEntry(path_, os::ShortNames::kWithout, [&](const WIN32_FIND_DATAW& found) {
      // With FILE_ATTRIBUTE_REPARSE_POINT, dwReserved0 holds the reparse tag.
      entries.push_back(RealEntry{os::toWtf8(found.cFileName), win32::entryKindOf(found.dwFileAttributes,
                                                                                   found.dwReserved0)});
    });
    if (err != kOk) return {{}, err};
    return {std::move(entries), kOk};
  }

  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    const auto wide = wideName(name);
    if (!wide) return {nullptr, FileError::kInvalidName};
    return open(os::childPath(path_, *wide), false);
  }

  Result<Probe> probe(std::string_view name, bool followLink) const override {
    const auto wide = wideName(name);
    if (!wide) return {Probe{}, FileError::kInvalidName};
    const std::wstring path = os::childPath(path_, *wide);
    os::OwnedHandle file = openForReading(path, followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file) return {Probe{}, whyNotReadable(path, GetLastError(), followLink)};
    // A device or pipe is never read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {Probe{}, FileError::kAccessRefused};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return {Probe{}, lastError()};
    if (isFolder(info.dwFileAttributes)) return {Probe{}, FileError::kIsDirectory};
    if (isReparsePoint(info.dwFileAttributes)) {
      // Opened itself, not followed: a link is refused; a file whose data a
      // file system filter keeps (a cloud file) is read through a handle
      // that lets the filter give it, and only while it is the same file.
      if (kindOfOpened(file.get(), info) != EntryKind::kFile) return {Probe{}, FileError::kAccessRefused};
      os::OwnedHandle data = openForReading(path, 0);
      if (!data) return {Probe{}, whyNotReadable(path, GetLastError(), false)};
      BY_HANDLE_FILE_INFORMATION dataInfo{};
      if (!GetFileInformationByHandle(data.get(), &dataInfo)) return {Probe{}, lastError()};
      if (idOf(dataInfo) != idOf(info) || isFolder(dataInfo.dwFileAttributes))
        return {Probe{}, FileError::kAccessRefused};
      return readHead(data.get(), dataInfo);
    }
    return readHead(file.get(), info);
  }

  ActResult renameExamined(std::string_view from, std::string_view to, const Examined& examined) override {
    const auto fromName = wideName(from);
    const auto toName = wideName(to);
    if (!fromName || !toName) return {FileError::kInvalidName, false};
    // Windows says ERROR_INVALID_NAME of a name longer than its volume holds.
    if (toName->size() > longestName_) return {FileError::kNameTooLong, false};
    const std::wstring fromPath = os::childPath(path_, *fromName);
    const std::wstring toPath = os::childPath(path_, *toName);
    if (renameWithoutHandle) return renameByPath(fromPath, toPath, from, examined);
    HeldExamined held = holdExamined(fromPath, examined, kShareReadWrite);
    if (!held.handle) return held.result;
    runBetweenCheckAndAct(from);
    if (renameThroughHandle(held.handle.get(), toPath)) return {kOk, false};
    const DWORD error = GetLastError();
    // A file system that cannot rename through a handle says so; and should
    // a Windows take the target's \\?\ path for no name at all, the way by
    // path gives the same answer for a name that is truly invalid.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_NAME) {
      held.handle.reset();
      return renameByPath(fromPath, toPath, from, examined);
    }
    return {os::fileErrorFromWin32(error), false};
  }

  ActResult removeExaminedEmpty(std::string_view name, const Examined& examined) override {
    const auto wide = wideName(name);
    if (!wide) return {FileError::kInvalidName, false};
    // Not even shared for writing: no one can write into the file between
    // the check that it is empty and its deletion.
    HeldExamined held = holdExamined(os::childPath(path_, *wide), examined, FILE_SHARE_READ);
    if (!held.handle) return held.result;
    if (examined.size != 0) return {FileError::kOther, false};
    // The classic run's care: a read-only file is not deleted.
    if ((held.attributes & FILE_ATTRIBUTE_READONLY) != 0) return {FileError::kReadOnly, false};
    runBetweenCheckAndAct(name);
    if (!os::deleteOnClose(held.handle.get())) return {lastError(), false};
    // Gone when the handle closes.
    held.handle.reset();
    return {kOk, false};
  }

  // Opens the folder at `path` (in the \\?\ form), following a link only
  // when `follow`; a folder reached through a link is then held by its own
  // path, so that a link changed later does not move the check elsewhere.
  static Result<std::unique_ptr<RealFolder>> open(const std::wstring& path, bool follow) {
    os::OwnedHandle folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   kShareReadWrite, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!folder) return {nullptr, lastError()};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.get(), &info)) return {nullptr, lastError()};
    if (!isFolder(info.dwFileAttributes)) return {nullptr, FileError::kPathNotFound};
    // A link, as POSIX refuses one with O_NOFOLLOW.
    if (kindOfOpened(folder.get(), info) != EntryKind::kFolder) return {nullptr, FileError::kAccessRefused};
    DWORD longestName = 0;
    if (!GetVolumeInformationByHandleW(folder.get(), nullptr, 0, nullptr, &longestName, nullptr, nullptr, 0) ||
        longestName == 0)
      longestName = 255;
    std::wstring held = follow ? finalPathOf(folder.get(), path) : path;
    return {std::make_unique<Win32RealFolder>(std::move(held), std::move(folder), idOf(info), longestName), kOk};
  }

 private:
  const std::wstring path_;
  const os::OwnedHandle handle_;
  const FileId id_;
  const DWORD longestName_;  // in UTF-16 units
};

// The \\?\ form of a path given on the command line, absolute or relative
// to the current folder. kNotFound for one that names nothing on Windows,
// kAccessRefused for one that names a device (\\.\COM1, and on older
// Windows "nul.jpg" too), which is never opened.
Result<std::wstring> operandPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return {{}, FileError::kNotFound};
  const auto wide = os::fromWtf8(path);
  if (!wide) return {{}, FileError::kNotFound};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {{}, lastError()};
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.rfind(L"\\\\.\\", 0) == 0) return {{}, FileError::kAccessRefused};
  return {os::longPathOf(full), kOk};
}

}  // namespace

namespace win32 {

namespace {

// Kinds of reparse point that leave the file's data where it is: the
// cloud files of OneDrive and other sync clients (one tag per provider
// number in bits 12 to 15), deduplication, compression (WOF), storage
// tiers (HSM, HSM2) and single-instance storage.
bool keepsDataInPlace(std::uint32_t tag) {
  if ((tag & 0xFFFF0FFFu) == 0x9000001Au) return true;  // IO_REPARSE_TAG_CLOUD, CLOUD_1 to CLOUD_F
  switch (tag) {
    case 0x80000013u:  // IO_REPARSE_TAG_DEDUP
    case 0x80000017u:  // IO_REPARSE_TAG_WOF
    case 0xC0000004u:  // IO_REPARSE_TAG_HSM
    case 0x80000006u:  // IO_REPARSE_TAG_HSM2
    case 0x80000007u:  // IO_REPARSE_TAG_SIS
      return true;
    default: return false;
  }
}

// A Unix socket, FIFO or device node of WSL.
bool isSpecialFile(std::uint32_t tag) { return tag >= 0x80000023u && tag <= 0x80000026u; }

}  // namespace

EntryKind entryKindOf(std::uint32_t attributes, std::uint32_t reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (isSpecialFile(reparseTag)) return EntryKind::kOther;
    if (!keepsDataInPlace(reparseTag)) return EntryKind::kLink;
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return isFolder(attributes) ? EntryKind::kFolder : EntryKind::kFile;
}

void setBetweenCheckAndActForTesting(std::function<void(std::string_view name)> step) {
  betweenCheckAndAct = std::move(step);
}

void setRenameWithoutHandleForTesting(bool withoutHandle) { renameWithoutHandle = withoutHandle; }

}  // namespace win32

Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view path) {
  const Result<std::wstring> full = operandPath(path);
  if (!full.ok()) return {nullptr, full.error == FileError::kAccessRefused ? FileError::kPathNotFound : full.error};
  // Followed if it is a link, as an operand is.
  return Win32RealFolder::open(full.value, true);
}

Result<EntryKind> kindOfPath(std::string_view path) {
  const Result<std::wstring> full = operandPath(path);
  if (full.error == FileError::kAccessRefused) return {EntryKind::kOther, kOk};
  if (!full.ok()) return {EntryKind::kOther, full.error};
  const os::OwnedHandle opened(CreateFileW(full.value.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened) {
    const DWORD error = GetLastError();
    // A dangling link, or one in a loop.
    const DWORD attributes = GetFileAttributesW(full.value.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && isReparsePoint(attributes)) return {EntryKind::kLink, kOk};
    return {EntryKind::kOther, os::fileErrorFromWin32(error)};
  }
  if (GetFileType(opened.get()) != FILE_TYPE_DISK) return {EntryKind::kOther, kOk};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info)) return {EntryKind::kOther, lastError()};
  return {isFolder(info.dwFileAttributes) ? EntryKind::kFolder : EntryKind::kFile, kOk};
}

// A Windows thread cannot have a handle table of its own: the threads share
// the process's.
bool useOwnDescriptorTable() { return false; }

bool ownDescriptorTablesExist() { return false; }

}  // namespace tw
