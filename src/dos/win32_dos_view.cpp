// The DOS view on Windows. Names are the file system's own: looked up
// without regard to case, with the short names the volume keeps for them;
// UTF-16 on the system and UTF-8 in the program. Every call takes the
// folder's \\?\ path and one name of it, so that Windows turns no name
// into a device (CON, NUL, COM1), a stream ("a.jpg:x") or another folder,
// and strips no trailing dot or space. Files are handed to the program as C
// runtime descriptors over their handles, so reading and writing look the
// same as on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "dos/dos_view.h"
#include "dos/win32_entries.h"
#include "os/examined.h"
#include "os/win32_system.h"

namespace tw::dos {

namespace {

constexpr FileError kOk = FileError::kNone;

FileError lastError() { return os::fileErrorFromWin32(GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Others may read and write a file the program has open, as under DOS's
// compatibility mode; a file another program holds without sharing is a
// sharing conflict.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE osHandle(const os::Fd& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.fd())); }

// A C runtime descriptor over the handle, binary; the handle is closed
// when that fails.
os::Fd descriptorOf(os::OwnedHandle& handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) return os::Fd{};
  handle.release();
  return os::Fd{fd};
}

FileFacts factsFromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileFacts{FileId{info.dwVolumeSerialNumber, os::joined(info.nFileIndexHigh, info.nFileIndexLow)},
                   os::joined(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<std::int64_t>(
                       os::joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

bool isFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool isReadOnly(DWORD attributes) { return !isFolder(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// Checks what a handle was opened on: only files on a disk and folders are
// seen; a folder where a file is needed and the read-only attribute for
// writing are refused.
FileError checkOpened(HANDLE handle, Access access, BY_HANDLE_FILE_INFORMATION& info) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return FileError::kNotFound;
  if (!GetFileInformationByHandle(handle, &info)) return lastError();
  if (isFolder(info.dwFileAttributes)) return FileError::kIsDirectory;
  if (access != Access::kRead && isReadOnly(info.dwFileAttributes)) return FileError::kReadOnly;
  return kOk;
}

DWORD desiredAccess(Access access) {
  switch (access) {
    case Access::kRead: return GENERIC_READ;
    case Access::kWrite: return GENERIC_WRITE;
    case Access::kReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

int descriptorFlags(Access access) { return access == Access::kRead ? _O_RDONLY : 0; }

// The entry a find result describes; false when it is not seen (a name no
// VFAT volume could hold, a device, a name that is no valid UTF-16).
bool entryFromFind(const WIN32_FIND_DATAW& found, DosEntry& entry) {
  const auto name = os::toUtf8(found.cFileName);
  if (!name || !isHoldableName(*name) || (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return false;
  entry.name = *name;
  entry.alias = upperAscii(os::toUtf8(found.cAlternateFileName).value_or(std::string()));
  entry.isFolder = isFolder(found.dwFileAttributes);
  entry.size = entry.isFolder ? 0 : os::joined(found.nFileSizeHigh, found.nFileSizeLow);
  entry.modified = os::secondsOf(found.ftLastWriteTime);
  entry.readOnly = isReadOnly(found.dwFileAttributes);
  return true;
}

}  // namespace

Result<DosView> DosView::openCurrent() { return openFolder("."); }

Result<DosView> DosView::openFolder(std::string_view path) {
  const auto wide = os::toUtf16(path);
  if (!wide) return {DosView{}, FileError::kPathNotFound};
  std::wstring absolute(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(absolute.size()), absolute.data(), nullptr);
    if (length == 0) return {DosView{}, lastError()};
    if (length < absolute.size()) {
      absolute.resize(length);
      break;
    }
    absolute.resize(length);
  }
  std::wstring longPath = os::longPathOf(absolute);
  // Held open, the folder cannot be deleted or renamed under the run.
  os::OwnedHandle folder(CreateFileW(longPath.c_str(), FILE_LIST_DIRECTORY, kShareReadWrite, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return {DosView{}, lastError()};
  os::Fd descriptor = descriptorOf(folder, _O_RDONLY);
  if (!descriptor) return {DosView{}, FileError::kNoMemory};
  DosView view{std::move(descriptor)};
  view.path_ = std::move(longPath);
  return {std::move(view), {}};
}

std::optional<std::string> shortPathKeptByVolume(std::string_view path) {
  std::string shown(path);
  if (const auto wide = os::toUtf16(path)) {
    std::wstring shortPath(wide->size() + 1, L'\0');
    const DWORD n = GetShortPathNameW(wide->c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n > 0 && n < shortPath.size()) {
      shortPath.resize(n);
      if (const auto narrow = os::toUtf8(shortPath)) shown = *narrow;
    }
  }
  return shown;
}

namespace {

// The full path of a name of the folder; nullopt for a name that is no
// valid UTF-8.
std::optional<std::wstring> pathOf(const std::wstring& folder, std::string_view name) {
  const auto wide = os::toUtf16(name);
  if (!wide) return std::nullopt;
  return os::childPath(folder, *wide);
}

// The identity and facts of what a full path names, following a link;
// kNotFound when it is not seen.
FileError identify(const std::wstring& path, DosEntry& entry) {
  os::OwnedHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    // A dangling link is not seen at all.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME)
      return FileError::kNotFound;
    return os::fileErrorFromWin32(error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return FileError::kNotFound;
  if (!GetFileInformationByHandle(handle.get(), &info)) return lastError();
  const FileFacts facts = factsFromInfo(info);
  entry.id = facts.id;
  entry.isFolder = isFolder(info.dwFileAttributes);
  entry.size = entry.isFolder ? 0 : facts.size;
  entry.modified = os::secondsOf(info.ftLastWriteTime);
  entry.readOnly = isReadOnly(info.dwFileAttributes);
  return kOk;
}

}  // namespace

FileError DosView::eachName(const std::function<void(std::string_view)>& visit) const {
  return forEachEntryCounted(path_, os::ShortNames::kWith, [&](const WIN32_FIND_DATAW& found) {
    // A name that is no UTF-8 text could not be asked for by any command.
    if (const auto name = os::toUtf8(found.cFileName)) visit(*name);
  });
}

FileError DosView::readNamesAndEachName(const std::function<void(std::string_view)>& visit, NameTable& table,
                                       bool& steady) const {
  // The volume's own short names can change without any name changing.
  steady = false;
  return eachEntry(
      Detail::kNames,
      [&](std::string_view name, std::string_view) {
        visit(name);
        return true;
      },
      [&](DosEntry&& entry) { table.add(entry.name, entry.alias); });
}

Result<std::vector<DosEntry>> DosView::readEntries(Detail detail, const KeepEntry& keep) const {
  std::vector<DosEntry> entries;
  const FileError err = eachEntry(detail, keep, [&](DosEntry&& entry) { entries.push_back(std::move(entry)); });
  if (err != kOk) return {{}, err};
  return {std::move(entries), FileError::kNone};
}

FileError DosView::eachEntry(Detail detail, const KeepEntry& keep, const TakeEntry& take) const {
  return forEachEntryCounted(path_, os::ShortNames::kWith, [&](const WIN32_FIND_DATAW& found) {
    DosEntry entry;
    if (!entryFromFind(found, entry)) return;
    if (keep && !keep(entry.name, entry.alias)) return;
    // A link is seen as what it points to; a dangling one is not seen.
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link || detail == Detail::kFull) {
      if (identify(os::childPath(path_, found.cFileName), entry) != kOk) return;
    }
    take(std::move(entry));
  });
}

Result<DosEntry> DosView::lookupExact(std::string_view name) const {
  if (const FileError refused = lookupRefusal(name); refused != FileError::kNone) return {DosEntry{}, refused};
  const auto path = pathOf(path_, name);
  if (!path) return {DosEntry{}, FileError::kNotFound};
  // The file system finds the name without regard to case; the entry
  // carries the name as it stands on disk.
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileExW(path->c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Through the one mapping, so that the refusal can be traced.
    if (error == ERROR_NO_MORE_FILES) return {DosEntry{}, FileError::kNotFound};
    return {DosEntry{}, os::fileErrorFromWin32(error)};
  }
  FindClose(find);
  DosEntry entry;
  if (!entryFromFind(found, entry)) return {DosEntry{}, FileError::kNotFound};
  entry.alias.clear();
  if (const FileError error = identify(os::childPath(path_, found.cFileName), entry); error != kOk)
    return {DosEntry{}, error};
  return {std::move(entry), {}};
}

Result<DosEntry> DosView::resolve(std::string_view name) const {
  if (isInvalidName(name)) return {DosEntry{}, FileError::kNotFound};
  // The file system itself finds a name without regard to case, and a
  // short name the volume keeps; only a short name the DOS view generated
  // (on a volume without them, always with a '~') needs the table.
  Result<DosEntry> exact = lookupExact(name);
  if (exact.ok() || exact.error != FileError::kNotFound) return exact;
  if (name.find('~') == std::string_view::npos) return exact;
  return resolveByTable(name, std::move(exact));
}

Result<os::Fd> DosView::open(std::string_view name, Access access, FileFacts* opened, Links links) const {
  const Result<DosEntry> entry = lookupExact(name);
  if (!entry.ok()) return {os::Fd{}, entry.error};
  if (entry.value.isFolder) return {os::Fd{}, FileError::kIsDirectory};
  if (access != Access::kRead && entry.value.readOnly) return {os::Fd{}, FileError::kReadOnly};
  const auto path = pathOf(path_, entry.value.name);
  if (!path) return {os::Fd{}, FileError::kNotFound};
  // Refusing links, a link is opened itself and then refused.
  const DWORD linkFlag = links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  os::OwnedHandle handle(CreateFileW(path->c_str(), desiredAccess(access), kShareReadWrite, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | linkFlag, nullptr));
  if (!handle) return {os::Fd{}, lastError()};
  BY_HANDLE_FILE_INFORMATION info{};
  if (const FileError error = checkOpened(handle.get(), access, info); error != kOk) return {os::Fd{}, error};
  if (linkFlag != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return {os::Fd{}, FileError::kAccessRefused};
  if (opened != nullptr) *opened = factsFromInfo(info);
  os::Fd file = descriptorOf(handle, descriptorFlags(access));
  if (!file) return {os::Fd{}, FileError::kNoMemory};
  return {std::move(file), {}};
}

Result<FileFacts> DosView::factsOf(const os::Fd& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(osHandle(file), &info)) return {FileFacts{}, lastError()};
  return {factsFromInfo(info), {}};
}

namespace {

// Creates a new file of exactly this path, open for writing; never follows
// a link or touches an existing name (CREATE_NEW).
Result<os::Fd> createNew(const std::wstring& path) {
  os::OwnedHandle handle(
      CreateFileW(path.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {os::Fd{}, FileError::kExists};
    return {os::Fd{}, os::fileErrorFromWin32(error)};
  }
  os::Fd file = descriptorOf(handle, 0);
  if (!file) return {os::Fd{}, FileError::kNoMemory};
  return {std::move(file), {}};
}

}  // namespace

FileError DosView::createEmpty(std::string_view name) const {
  if (const FileError refused = newNameRefusal(name); refused != FileError::kNone) return refused;
  const auto path = pathOf(path_, name);
  if (!path) return FileError::kInvalidName;
  Result<os::Fd> file = createNew(*path);
  if (!file.ok()) return file.error;
  return file.value.close();
}

namespace {

// The work files of this process, as the console control handler, which
// runs on a thread of its own, finds them.
std::mutex workFilesLock;
std::vector<std::pair<int, std::wstring>> workFiles;  // by a number of their own
int nextWorkFile = 0;

int armWorkFile(const std::wstring& path) {
  const std::lock_guard<std::mutex> lock(workFilesLock);
  try {
    workFiles.emplace_back(nextWorkFile, path);
  } catch (...) {
    return -1;
  }
  return nextWorkFile++;
}

void disarmWorkFile(int number) {
  if (number < 0) return;
  const std::lock_guard<std::mutex> lock(workFilesLock);
  std::erase_if(workFiles, [&](const auto& file) { return file.first == number; });
}

// Removes the work files, and lets the event end the process as it would
// have.
BOOL WINAPI removeWorkFilesAndEnd(DWORD) {
  const std::lock_guard<std::mutex> lock(workFilesLock);
  for (const auto& file : workFiles) DeleteFileW(file.second.c_str());
  workFiles.clear();
  return FALSE;
}

// The work name of this process for an attempt: "_", five digits of the
// process number and two of the attempt, ".$$$".
std::string workNameFor(unsigned attempt) {
  char name[16];
  std::snprintf(name, sizeof name, "_%05lu%02u.$$$", static_cast<unsigned long>(GetCurrentProcessId() % 100000u),
                attempt % 100u);
  return name;
}

// The identity of what a full path names itself (a link, not its target);
// kNotFound when nothing does.
Result<FileId> identityOfName(const std::wstring& path) {
  os::OwnedHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {FileId{}, FileError::kNotFound};
    return {FileId{}, os::fileErrorFromWin32(error)};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return {FileId{}, lastError()};
  return {factsFromInfo(info).id, kOk};
}

}  // namespace

void removeAsideFilesOnSignals() { SetConsoleCtrlHandler(removeWorkFilesAndEnd, TRUE); }

Result<AsideFile> DosView::createAside(const DosEntry* existing, std::string_view name) const {
  if (const FileError refused = newNameRefusal(name); refused != FileError::kNone) return {AsideFile{}, refused};
  AsideFile aside;
  aside.view_ = this;
  aside.name_ = existing ? existing->name : std::string(name);
  const auto path = pathOf(path_, aside.name_);
  if (!path) return {AsideFile{}, FileError::kInvalidName};
  if (existing == nullptr) {
    // Something DIR does not see holds the name.
    if (GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES) return {AsideFile{}, FileError::kExists};
  } else {
    if (existing->isFolder) return {AsideFile{}, FileError::kIsDirectory};
    if (existing->readOnly) return {AsideFile{}, FileError::kReadOnly};
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is refused
    // below: nothing is replaced that stands for a file elsewhere.
    os::OwnedHandle handle(CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return {AsideFile{}, lastError()};
    BY_HANDLE_FILE_INFORMATION info{};
    if (const FileError error = checkOpened(handle.get(), Access::kWrite, info); error != kOk)
      return {AsideFile{}, error};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {AsideFile{}, FileError::kAccessRefused};
    aside.replaces_ = true;
    aside.replaced_ = factsFromInfo(info).id;
  }
  // Shared for deleting too, so that the console control handler can
  // remove it while it is written.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string work = workNameFor(attempt);
    const auto workPath = pathOf(path_, work);
    os::OwnedHandle handle(
        CreateFileW(workPath->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return {AsideFile{}, os::fileErrorFromWin32(error)};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool told = GetFileInformationByHandle(handle.get(), &info) != 0;
    aside.slot_ = armWorkFile(*workPath);
    aside.workName_ = std::move(work);
    aside.file_ = descriptorOf(handle, 0);
    if (!aside.file_) return {AsideFile{}, FileError::kNoMemory};
    if (!told) return {AsideFile{}, lastError()};
    aside.work_ = factsFromInfo(info).id;
    aside.made_ = os::secondsOf(info.ftLastWriteTime);
    return {std::move(aside), kOk};
  }
  return {AsideFile{}, FileError::kExists};
}

FileError AsideFile::putInPlace(FileError written) {
  if (!*this) return written == kOk ? FileError::kInvalidName : written;
  FileError err = written;
  const FileError closed = file_.close();
  if (err == kOk) err = closed;
  const auto from = pathOf(view_->path_, workName_);
  const auto to = pathOf(view_->path_, name_);
  if (err == kOk && (!from || !to)) err = FileError::kInvalidName;
  if (err == kOk && replaces_) {
    // Only what stood under the name when the work file was made is
    // replaced; a name still free is taken only while it is.
    const os::ActResult put =
        os::replaceExamined({view_->path_}, name_, workName_, os::Examined::identifiedAs(replaced_));
    err = put.otherFile ? FileError::kExists : put.error;
  } else if (err == kOk && !MoveFileExW(from->c_str(), to->c_str(), 0)) {
    const DWORD error = GetLastError();
    err = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? FileError::kExists
                                                                       : os::fileErrorFromWin32(error);
  }
  if (err != kOk) {
    drop();
    return err;
  }
  disarmWorkFile(std::exchange(slot_, -1));
  workName_.clear();
  return kOk;
}

void AsideFile::drop() {
  if (!*this) return;
  file_.close();
  if (const auto path = pathOf(view_->path_, workName_)) {
    const Result<FileId> now = identityOfName(*path);
    if (now.ok() && (work_ == FileId{} || now.value == work_)) DeleteFileW(path->c_str());
  }
  disarmWorkFile(std::exchange(slot_, -1));
  workName_.clear();
}

FileError DosView::remove(std::string_view name) const {
  const Result<DosEntry> entry = lookupExact(name);
  if (!entry.ok()) return entry.error;
  if (entry.value.isFolder) return FileError::kIsDirectory;
  if (entry.value.readOnly) return FileError::kReadOnly;
  const auto path = pathOf(path_, entry.value.name);
  if (!path) return FileError::kNotFound;
  // DeleteFileW removes a link itself, not its target.
  if (!DeleteFileW(path->c_str())) return lastError();
  return kOk;
}

os::ActResult DosView::removeExamined(std::string_view name, os::Examined examined) const {
  if (const FileError refused = lookupRefusal(name); refused != FileError::kNone) return {refused};
  if (!os::toUtf16(name)) return {FileError::kNotFound};
  return os::removeExaminedEmpty({path_}, name, std::move(examined), os::ThroughLink::kYes);
}

namespace {

FileError renameNoReplace(const std::wstring& folder, std::string_view from, std::string_view to) {
  const auto fromPath = pathOf(folder, from);
  const auto toPath = pathOf(folder, to);
  if (!fromPath) return FileError::kNotFound;
  if (!toPath) return FileError::kInvalidName;
  // Without MOVEFILE_REPLACE_EXISTING, Windows refuses an existing name
  // itself, in the same step as the rename.
  if (MoveFileExW(fromPath->c_str(), toPath->c_str(), 0)) return kOk;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return FileError::kExists;
  return os::fileErrorFromWin32(error);
}

}  // namespace

Result<bool> DosView::takenByAnother(const DosEntry& from, std::string_view newName) const {
  bool taken = false;
  const FileError err = forEachEntryCounted(path_, os::ShortNames::kWith, [&](const WIN32_FIND_DATAW& found) {
    DosEntry entry;
    if (entryFromFind(found, entry) && entry.name != from.name && equalsIgnoringCase(entry.name, newName)) taken = true;
  });
  return {taken, err};
}

os::ActResult DosView::renameNoReplacing(const DosEntry& from, std::string_view newName) const {
  if (from.id == FileId{}) return {renameNoReplace(path_, from.name, newName)};
  if (!os::toUtf16(newName)) return {FileError::kInvalidName};
  return os::renameExamined({path_}, from.name, newName, os::Examined::identifiedAs(from.id), os::ThroughLink::kYes);
}

Result<std::uint64_t> DosView::freeBytes() const {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(os::childPath(path_, L"").c_str(), &available, nullptr, nullptr)) return {0, lastError()};
  return {static_cast<std::uint64_t>(available.QuadPart), {}};
}

std::optional<std::string> DosView::path() const {
  std::wstring_view shown(path_);
  if (shown.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return os::toUtf8(L"\\\\" + std::wstring(shown.substr(8)));
  }
  if (shown.rfind(L"\\\\?\\", 0) == 0) shown.remove_prefix(4);
  std::wstring result(shown);
  if (result.size() == 2 && result[1] == L':') result += L'\\';
  return os::toUtf8(result);
}

bool DosView::folderRemoved() const {
  if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::tm localTimeOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_s(&local, &t) != 0) local = std::tm{};
  return local;
}

}  // namespace tw::dos
