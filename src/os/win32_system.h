// What every Windows file of the program needs: names are UTF-16 on the
// system and UTF-8 inside the program, paths take the \\?\ form, handles
// close themselves, and system errors become FileErrors.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_error.h"

namespace tw::os {

// nullopt for text that is not valid UTF-8 (or UTF-16): such a name could
// not have come from a Windows folder and names nothing there.
std::optional<std::wstring> toUtf16(std::string_view text);
std::optional<std::string> toUtf8(std::wstring_view text);

// Every UTF-16 name, also one that holds an unpaired surrogate (which
// Windows allows in names), as WTF-8: UTF-8 in which such a surrogate is
// written like any other code point of the BMP, as three bytes ED A0..BF
// 80..BF. These bytes are no valid UTF-8, so a name that holds them is
// shown escaped and carried as raw bytes like any other name that is not
// UTF-8, and it converts back to exactly the name it came from. Valid
// UTF-16 gives the same bytes as toUtf8.
std::string toWtf8(std::wstring_view text);
// The UTF-16 of WTF-8 text; nullopt for bytes that are neither UTF-8 nor
// an unpaired surrogate (a surrogate pair written as two such sequences is
// refused: its one form is the four bytes of its code point).
std::optional<std::wstring> fromWtf8(std::string_view text);

// The FileError of a GetLastError() value: the one place that turns
// Windows' answers into the program's, as fileErrorFromErrno does for
// errno. A file another program holds without sharing is a sharing
// conflict; a full quota a full disk.
FileError fileErrorFromWin32(unsigned long error);
// Starting a process: only a lack of memory or of system resources is
// kNoMemory; any other answer means that it cannot be started, kOther.
FileError fileErrorOfWin32ProcessStart(unsigned long error);
// Opening a name where only a file will do, by its real name, following a
// link: a link that leads nowhere Windows can resolve (in a loop, too many
// in a row) is a refused access, as POSIX reads ELOOP there.
FileError fileErrorOfWin32OpenOnlyAFile(unsigned long error);

// The \\?\ form of an absolute path (C:\..., \\server\share\..., or a path
// already in that form), in which Windows takes every name as it stands:
// no device names, no trailing dot or space stripped, no MAX_PATH limit. A
// drive's root keeps its backslash (\\?\C:\), any other path has none at
// its end.
std::wstring longPathOf(std::wstring_view absolute);
// The path of `name` in a folder given in that form.
std::wstring childPath(std::wstring_view folder, std::wstring_view name);

// FILETIME counts 100 ns steps since 1601-01-01; these count from 1970.
std::int64_t secondsOf(const FILETIME& time);
inline std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// The reparse tag of what a handle opened; 0 when Windows does not tell.
DWORD reparseTagOf(HANDLE handle);

// Marks the file of `handle`, opened with DELETE access, for deletion when
// the handle closes; false (GetLastError) when Windows refuses.
bool deleteOnClose(HANDLE handle);

// A handle closed on destruction.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Whether a folder read gives the volume's short names: without them
// Windows fetches the entries in larger batches.
enum class ShortNames { kWith, kWithout };

// Calls `visit(const WIN32_FIND_DATAW&)` for every entry of a folder given
// in the \\?\ form, "." and ".." left out; why the read failed, kNone
// otherwise.
template <typename Visit>
FileError forEachEntry(std::wstring_view folder, ShortNames detail, Visit visit) {
  const bool shortNames = detail == ShortNames::kWith;
  WIN32_FIND_DATAW found{};
  const HANDLE find =
      FindFirstFileExW(childPath(folder, L"*").c_str(), shortNames ? FindExInfoStandard : FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, shortNames ? 0 : FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? FileError::kNone : fileErrorFromWin32(error);
  }
  FileError err = FileError::kNone;
  for (;;) {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") visit(found);
    if (!FindNextFileW(find, &found)) {
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) err = fileErrorFromWin32(error);
      break;
    }
  }
  FindClose(find);
  return err;
}

}  // namespace tw::os
