/*
 * Reads and closes go through the C runtime's descriptor calls and report failures from errno,
 * while writes and the console test fetch the Windows handle under the descriptor and use Win32
 * directly. The processor times come from Win32 counters, as seconds, with -1 for failure. The
 * functions share no state of their own here.
 */
#include "os/fd.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "os/win32_system.h"

namespace tw::os {

FileError Fd::close() {
  if (fd_ < 0) return FileError::kNone;
  // The C runtime closes the handle under the descriptor too, and says why
  // it could not in errno.
  return _close(release()) == 0 ? FileError::kNone : fileErrorFromErrno(errno);
}

// May return fewer bytes than the buffer holds, so a caller wanting more must call again; 0 bytes
// without an error is the end of the file.
Result<std::size_t> Fd::read(std::span<char> buffer) const {
  // _read returns its count as an int, so one call must ask for no more than INT_MAX bytes.
  constexpr std::size_t kMostAtOnce = 1u << 30;
  const int n = _read(fd_, buffer.data(), static_cast<unsigned>(std::min(buffer.size(), kMostAtOnce)));
  if (n >= 0) return {static_cast<std::size_t>(n)};
  return {0, fileErrorFromErrno(errno)};
}

// On an error, a first part of the bytes may already be written.
FileError writeAll(int fd, std::string_view bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return FileError::kOther;
  while (!bytes.empty()) {
    DWORD written = 0;
    // Bounded before the cast, as a DWORD would cut 4 GiB down to 0. 2.5 MiB goes out as 1, 1 and
    // 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return os::fileErrorFromWin32(GetLastError());
    // Without progress the loop would never end.
    if (written == 0) return FileError::kIoError;
    bytes.remove_prefix(written);
  }
  return FileError::kNone;
}

// Handles have no limit of their own to raise.
std::size_t raiseDescriptorLimit() { return SIZE_MAX; }
std::size_t descriptorLimit() { return SIZE_MAX; }

double processorSeconds() {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  const auto ticks = [](const FILETIME& time) {
    // The halves join to one 64-bit count: high 1, low 0 is 2^32 ticks, about 429.5 s.
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  // In units of 100 ns.
  return (ticks(kernel) + ticks(user)) * 1e-7;
}

// Summed over the processors, so it can grow faster than the clock.
double idleProcessorSeconds() {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return -1;
  return static_cast<double>((static_cast<std::uint64_t>(idle.dwHighDateTime) << 32) | idle.dwLowDateTime) * 1e-7;
}

bool isTerminal(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode fails for files, pipes and NUL, which leaves only consoles.
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A process has one console at most.
bool sameTerminal(int fd, int other) { return isTerminal(fd) && isTerminal(other); }

}  // namespace tw::os
