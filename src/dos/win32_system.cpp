/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into FileError values. Both
 * conversions are strict: malformed text gives nullopt, not a repaired string. The two public
 * error functions take the code as an argument, choose a FileError, pass any code but
 * ERROR_SUCCESS to noteSystemRefusal with that choice, and return it. One chooses by the full
 * table in generalReading, the other by a shorter table for process starts.
 */
#include "dos/win32_system.h"

#include <windows.h>

namespace tw::dos {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers do not name.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

std::optional<std::wstring> toUtf16(std::string_view text) {
  // The system call fails on a length of 0, which would read as malformed text below; empty text
  // is valid and stays empty.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // Without a buffer the call only measures. No terminator is counted, as the length is given: the
  // bytes C3 A4 yield 1, and the second call fills exactly that.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::string> toUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  // WC_ERR_INVALID_CHARS makes a lone surrogate end here with 0 instead of becoming a replacement
  // character.
  if (length <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

namespace {

FileError generalReading(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS: return FileError::kNone;
    case ERROR_FILE_NOT_FOUND: return FileError::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY: return FileError::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return FileError::kAccessRefused;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE: return FileError::kSharingConflict;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded: return FileError::kNoSpace;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::kNoMemory;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileError::kExists;
    case ERROR_FILENAME_EXCED_RANGE: return FileError::kNameTooLong;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return FileError::kInvalidName;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_SECTOR_NOT_FOUND: return FileError::kIoError;
    default: return FileError::kOther;
  }
}

}  // namespace

FileError fileErrorFromWin32(unsigned long error) {
  const FileError mapped = generalReading(error);
  if (error != ERROR_SUCCESS) noteSystemRefusal("fileErrorFromWin32", static_cast<int>(error), mapped);
  return mapped;
}

// Bypasses generalReading, so the same code can read differently: ERROR_FILE_NOT_FOUND gives
// kOther here, not kNotFound, and ERROR_TOO_MANY_OPEN_FILES gives kOther, not kNoMemory.
FileError fileErrorOfWin32ProcessStart(unsigned long error) {
  FileError mapped = FileError::kOther;
  switch (error) {
    case ERROR_SUCCESS: mapped = FileError::kNone; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT: mapped = FileError::kNoMemory; break;
    default: break;
  }
  if (error != ERROR_SUCCESS) noteSystemRefusal("fileErrorOfWin32ProcessStart", static_cast<int>(error), mapped);
  return mapped;
}

}  // namespace tw::dos
