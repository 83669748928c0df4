/*
 * Converts names, error codes, paths and times between the system's form and the program's. The
 * two strict converters ask Windows twice, first for the length and then for the text, while the
 * WTF-8 pair goes code point by code point so that unpaired surrogates survive. Two of the three
 * error functions share one table, and each notes a failure under its own name. No function here
 * keeps state of its own.
 */
#include "os/win32_system.h"

#include "os/utf8.h"

namespace tw::os {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers do not name.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

std::optional<std::wstring> toUtf16(std::string_view text) {
  // The system call fails on a length of 0, which would make an empty name look like invalid text.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The size is passed explicitly, so the length counts no terminating null and the string gets
  // none as content.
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
  if (length <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string toWtf8(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t point = static_cast<std::uint16_t>(text[i]);
    if (point < 0x80) {
      bytes += static_cast<char>(point);
      continue;
    }
    const bool high = point >= 0xD800 && point <= 0xDBFF;
    if (high && i + 1 < text.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is consumed here,
        // or the loop would write it again as a lone surrogate.
        point = 0x10000 + ((point - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (point < 0x800) {
      bytes += static_cast<char>(0xC0 | (point >> 6));
    } else if (point < 0x10000) {
      bytes += static_cast<char>(0xE0 | (point >> 12));
      bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (point >> 18));
      bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    }
    // The last byte is the same for the two-, three- and four-byte forms. A lone D800 comes out as
    // ED A0 80.
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

std::optional<std::wstring> fromWtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  bool afterHigh = false;  // the last code point was a high surrogate of its own
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Character character = decodeUtf8(text.substr(i), Surrogates::kAllowed);
    // Also keeps the loop moving: a length of 0 would never advance i.
    if (character.length == 0) return std::nullopt;
    std::uint32_t point = character.point;
    const bool low = point >= 0xDC00 && point <= 0xDFFF;
    // Two three-byte halves would join into a pair in the UTF-16, so two different byte strings
    // would name one file. A low half before a high one forms no pair and passes.
    if (low && afterHigh) return std::nullopt;
    afterHigh = point >= 0xD800 && point <= 0xDBFF;
    if (point >= 0x10000) {
      point -= 0x10000;
      // The reverse of toWtf8: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      wide += static_cast<wchar_t>(0xD800 + (point >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(point);
    }
    i += character.length;
  }
  return wide;
}

namespace {

// Only maps and notes nothing, so that each caller notes a failure once, with the result it really
// returns.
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

// Does not use generalReading: a missing program or too many open files is kOther here, not
// kNotFound or kNoMemory.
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

FileError fileErrorOfWin32OpenOnlyAFile(unsigned long error) {
  // The general table has no entry for this code and would give kOther.
  const FileError mapped = error == ERROR_CANT_RESOLVE_FILENAME ? FileError::kAccessRefused : generalReading(error);
  if (error != ERROR_SUCCESS) noteSystemRefusal("fileErrorOfWin32OpenOnlyAFile", static_cast<int>(error), mapped);
  return mapped;
}

std::wstring longPathOf(std::wstring_view absolute) {
  std::wstring path;
  // This prefix also begins with two backslashes, so it must be tested before the server form.
  if (absolute.rfind(L"\\\\?\\", 0) == 0) {
    path = absolute;
  } else if (absolute.rfind(L"\\\\", 0) == 0) {
    path = L"\\\\?\\UNC\\";
    // Drops the two leading backslashes, so \\server\share becomes \\?\UNC\server\share.
    path += absolute.substr(2);
  } else {
    path = L"\\\\?\\";
    path += absolute;
  }
  // A root is \\?\C:\ (without its backslash \\?\C: names the volume itself).
  if (path.size() == 6 && path[5] == L':') path += L'\\';
  // Seven characters with the colon at index 5 are exactly \\?\C:\, whose backslash must stay.
  const bool root = path.size() == 7 && path[5] == L':';
  if (!root && path.size() > 4 && path.back() == L'\\') path.pop_back();
  return path;
}

// A drive's root already ends in a backslash and gets no second one. The name is appended
// unchecked, so a pattern such as * works too.
std::wstring childPath(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// 369 years with 89 leap days are 134,774 days of 86,400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600LL;

std::uint64_t ticksOf(const FILETIME& time) { return joined(time.dwHighDateTime, time.dwLowDateTime); }

}  // namespace

std::int64_t secondsOf(const FILETIME& time) {
  // Dividing before subtracting rounds down to the whole second, also for times before 1970, which
  // come out negative.
  return static_cast<std::int64_t>(ticksOf(time) / kTicksPerSecond) - kSecondsFrom1601To1970;
}

DWORD reparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

// No call follows the system's, so its GetLastError value is still there for the caller.
bool deleteOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace tw::os
