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

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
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

// What a handle opened itself (a link, not its target) is.
EntryKind kindOfOpened(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  return win32::entryKindOf(info.dwFileAttributes,
                            isReparsePoint(info.dwFileAttributes) ? os::reparseTagOf(handle) : 0);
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

// The entry at `path` itself (a link, not its target), opened for its
// attributes only, sharing everything: it reads nothing and stops no one.
os::OwnedHandle openItself(const std::wstring& path) {
  return os::OwnedHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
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

// Reads on from the handle's position into `into` until it holds `want`
// bytes or the file ends; the error of a read that failed.
FileError readOn(HANDLE file, unsigned char* into, std::size_t want, std::size_t& count) {
  while (count < want) {
    DWORD got = 0;
    if (!ReadFile(file, into + count, static_cast<DWORD>(want - count), &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return lastError();
    }
    if (got == 0) break;
    count += got;
  }
  return kOk;
}

// The first bytes of the file, and more of them where `longer` asks.
Result<Probe> readHead(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info, LongerRead longer) {
  Probe probe;
  probe.id = idOf(info);
  probe.size = os::joined(info.nFileSizeHigh, info.nFileSizeLow);
  probe.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (const FileError error = readOn(file, probe.head.data(), Probe::kHeadSize, probe.count); error != kOk)
    return {Probe{}, error};
  if (longer != nullptr && probe.count == Probe::kHeadSize && probe.size > Probe::kHeadSize &&
      longer(probe.bytes(), probe.size)) {
    probe.longHead.resize(Probe::kLongHeadSize);
    std::copy(probe.head.begin(), probe.head.end(), probe.longHead.begin());
    std::size_t count = Probe::kHeadSize;
    if (const FileError error = readOn(file, probe.longHead.data(), Probe::kLongHeadSize, count); error != kOk)
      return {Probe{}, error};
    probe.longHead.resize(count);
  }
  return {probe, kOk};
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
  Win32RealFolder(std::wstring path, os::OwnedHandle handle, FileId id, DWORD longestName, LongerRead longer)
      : path_(std::move(path)), handle_(std::move(handle)), id_(id), longestName_(longestName), longer_(longer) {}

  FileId id() const override { return id_; }

  FileError read(EntrySink& sink) const override {
    constexpr std::size_t kPiece = 256;
    std::size_t told = 0;
    const FileError err = os::forEachEntry(path_, os::ShortNames::kWithout, [&](const WIN32_FIND_DATAW& found) {
      // With FILE_ATTRIBUTE_REPARSE_POINT, dwReserved0 holds the reparse tag.
      sink.entry(os::toWtf8(found.cFileName), win32::entryKindOf(found.dwFileAttributes, found.dwReserved0));
      if (++told % kPiece == 0) sink.pieceRead();
    });
    if (told % kPiece != 0) sink.pieceRead();
    return err;
  }

  // The threads of a process share its handles: this folder serves them all.
  Result<std::unique_ptr<RealFolder>> forThisThread() const override { return {nullptr, kOk}; }

  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    const auto wide = wideName(name);
    if (!wide) return {nullptr, FileError::kInvalidName};
    return open(os::childPath(path_, *wide), false, longer_);
  }

  Result<std::unique_ptr<RealFolder>> openParent() const override {
    // \\?\C:\a\b -> \\?\C:\a, \\?\C:\a -> \\?\C:\; a root has none.
    const std::size_t last = path_.find_last_of(L'\\');
    if (path_.back() == L'\\' || last == std::wstring::npos || last < 4) return {nullptr, FileError::kNotFound};
    std::wstring parent = path_.substr(0, last);
    if (parent.find(L'\\', 4) == std::wstring::npos) {
      // Only a drive (\\?\C:) is left: its root, with the backslash; a
      // UNC share's root (\\?\UNC\server) is no folder to open.
      if (parent.size() != 6 || parent[5] != L':') return {nullptr, FileError::kNotFound};
      parent += L'\\';
    }
    return open(parent, false, longer_);
  }

  Result<EntryKind> kindOf(std::string_view name) const override {
    const auto wide = wideName(name);
    if (!wide) return {EntryKind::kOther, FileError::kInvalidName};
    const os::OwnedHandle entry = openItself(os::childPath(path_, *wide));
    if (!entry) return {EntryKind::kOther, lastError()};
    if (GetFileType(entry.get()) != FILE_TYPE_DISK) return {EntryKind::kOther, kOk};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) return {EntryKind::kOther, lastError()};
    return {kindOfOpened(entry.get(), info), kOk};
  }

  Result<FileId> holdFile(std::string_view name, os::Examined& held) const override {
    const auto wide = wideName(name);
    if (!wide) return {FileId{}, FileError::kInvalidName};
    os::OwnedHandle entry = openItself(os::childPath(path_, *wide));
    if (!entry) return {FileId{}, lastError()};
    if (GetFileType(entry.get()) != FILE_TYPE_DISK) return {FileId{}, FileError::kAccessRefused};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) return {FileId{}, lastError()};
    if (isFolder(info.dwFileAttributes)) return {FileId{}, FileError::kIsDirectory};
    if (kindOfOpened(entry.get(), info) != EntryKind::kFile) return {FileId{}, FileError::kAccessRefused};
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(entry.get()), _O_RDONLY);
    if (fd < 0) return {FileId{}, FileError::kNoMemory};
    entry.release();
    held = os::Examined(idOf(info), os::Fd{fd});
    return {idOf(info), kOk};
  }

  Result<Probe> probe(std::string_view name, bool followLink) const override {
    os::OwnedHandle kept;
    return probeOpening(name, followLink, kept);
  }

  Result<Probe> probeHolding(std::string_view name, os::Examined& held) const override {
    os::OwnedHandle kept;
    Result<Probe> probe = probeOpening(name, false, kept);
    if (!probe.ok()) return probe;
    // The probe's own handle, which shares everything, is the hold, as a C
    // runtime descriptor like every other file of the program.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(kept.get()), _O_RDONLY);
    if (fd < 0) return {Probe{}, FileError::kNoMemory};
    kept.release();
    held = os::Examined(probe.value.id, os::Fd{fd});
    return probe;
  }

  os::ActResult renameExamined(std::string_view from, std::string_view to, os::Examined examined) override {
    if (isInvalidRealName(from) || isInvalidRealName(to)) return {FileError::kInvalidName};
    const auto toName = os::fromWtf8(to);
    if (!toName) return {FileError::kInvalidName};
    // Windows says ERROR_INVALID_NAME of a name longer than its volume holds.
    if (toName->size() > longestName_) return {FileError::kNameTooLong};
    return os::renameExamined({path_}, from, to, std::move(examined), os::ThroughLink::kNo);
  }

  os::ActResult removeExaminedEmpty(std::string_view name, os::Examined examined) override {
    if (isInvalidRealName(name)) return {FileError::kInvalidName};
    return os::removeExaminedEmpty({path_}, name, std::move(examined), os::ThroughLink::kNo);
  }

  // Opens the folder at `path` (in the \\?\ form), following a link only
  // when `follow`; a folder reached through a link is then held by its own
  // path, so that a link changed later does not move the check elsewhere.
  static Result<std::unique_ptr<RealFolder>> open(const std::wstring& path, bool follow, LongerRead longer) {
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
    return {std::make_unique<Win32RealFolder>(std::move(held), std::move(folder), idOf(info), longestName, longer),
            kOk};
  }

 private:
  // The probe of `name`; the handle it read through stays in `kept`.
  Result<Probe> probeOpening(std::string_view name, bool followLink, os::OwnedHandle& kept) const {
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
      Result<Probe> probe = readHead(data.get(), dataInfo, longer_);
      kept = std::move(data);
      return probe;
    }
    Result<Probe> probe = readHead(file.get(), info, longer_);
    kept = std::move(file);
    return probe;
  }

  const std::wstring path_;
  const os::OwnedHandle handle_;
  const FileId id_;
  const DWORD longestName_;  // in UTF-16 units
  const LongerRead longer_;
};

// The \\?\ form of a path given on the command line, absolute or relative
// to the current folder. kNotFound for one that names nothing on Windows,
// kAccessRefused for one that names a device (\\.\COM1, and on older
// Windows "nul.jpg" too), which is never opened.
Result<std::wstring> operandPath(std::string_view path) {
  // No name holds a wildcard: one that matched nothing stands as given.
  if (path.empty() || path.find_first_of(std::string_view("\0*?", 3)) != std::string_view::npos)
    return {{}, FileError::kNotFound};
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

}  // namespace win32

Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view path, LongerRead longer) {
  const Result<std::wstring> full = operandPath(path);
  if (!full.ok()) return {nullptr, full.error == FileError::kAccessRefused ? FileError::kPathNotFound : full.error};
  // Followed if it is a link, as an operand is.
  return Win32RealFolder::open(full.value, true, longer);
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
bool useFreshDescriptorTable() { return false; }
bool threadHasOwnDescriptorTable() { return false; }

bool ownDescriptorTablesExist() { return false; }
bool freshDescriptorTablesExist() { return false; }

}  // namespace tw
