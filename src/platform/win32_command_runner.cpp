// The command runner on Windows: the interpreter is started directly with
// CreateProcessW, never through cmd.exe, and waited for.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/win32_system.h"
#include "platform/command_runner.h"
#include "os/interrupt.h"

namespace tw {

namespace {

constexpr std::wstring_view kComspecEntry = L"COMSPEC=";
constexpr std::wstring_view kBundledName = L"typwacht-cmd.exe";
constexpr std::wstring_view kSystemInterpreter = L"cmd.exe";

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The value of the first environment entry named COMSPEC (Windows names
// its variables without regard to case), if there is one.
std::optional<std::wstring> comspec() {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return std::nullopt;
  std::optional<std::wstring> found;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
    const std::wstring_view text(entry);
    if (text.size() >= kComspecEntry.size() &&
        equalsIgnoringCase(text.substr(0, kComspecEntry.size()), kComspecEntry)) {
      found = std::wstring(text.substr(kComspecEntry.size()));
      break;
    }
  }
  FreeEnvironmentStringsW(block);
  return found;
}

// A drive and a backslash, or a network path: anything else depends on the
// current folder and would run whatever program the picture folder holds.
bool isAbsolute(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// cmd.exe writes DIR in a layout of its own (date first, no short names),
// in which the listing reader finds no picture at all: the run would
// report a clean folder without having checked anything.
// Windows drops the dots and spaces at the end of a name when it opens the
// file, so "cmd.exe." and "cmd.exe " start cmd.exe too.
bool isSystemInterpreter(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  return equalsIgnoringCase(name, kSystemInterpreter);
}

// The folder of the running executable, with its backslash; empty when it
// cannot be told.
std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The child writes where the program writes: its standard handles are the
// program's, handed down.
HANDLE inheritable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

// Windows ends a program stopped by Ctrl-C or Ctrl-Break with this code.
constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// How a program ended, told by its exit code, which is all Windows keeps of
// it. A crash ends it with the status of its fault, an NTSTATUS of error
// severity (the top two bits set: 0xC0000005 access violation, 0xC00000FD
// stack overflow, 0xC0000409 fast fail, 0xE06D7363 an exception of the
// program's own, whose customer bit, the next one, is set); so does
// TerminateProcess given such a code. The bit after that (bit 28) is
// reserved, clear in every NTSTATUS, but set in every small negative number
// a program may return (-1 is 0xFFFFFFFF), which is an ordinary exit code,
// as are the small ones of cmd.exe's errorlevels.
CommandEnd endOfExitCode(DWORD code) {
  if (code == kControlCExit) return CommandEnd::kInterrupted;
  return (code & 0xD0000000u) == 0xC0000000u ? CommandEnd::kKilled : CommandEnd::kExited;
}

class Win32CommandRunner : public CommandRunner {
 public:
  using CommandRunner::CommandRunner;

  CommandEnd lastEnd() const override { return lastEnd_; }

 protected:
  FileError startAndWait(std::string_view commandText) override {
    // A command line ends at its first NUL: the interpreter would be handed
    // a shorter, different command.
    if (commandText.find('\0') != std::string_view::npos) return FileError::kInvalidName;
    const auto text = os::toUtf16(commandText);
    if (!text) return FileError::kInvalidName;
    std::optional<std::wstring> interpreter = comspec();
    if (interpreter && !isAbsolute(*interpreter)) return FileError::kAccessRefused;
    if (!interpreter || isSystemInterpreter(*interpreter)) {
      const std::wstring folder = programFolder();
      if (folder.empty()) return FileError::kNotFound;
      interpreter = folder + std::wstring(kBundledName);
    }
    // The program's name is quoted, as Windows wants it when it holds a
    // space; the command text follows "/C " exactly as it is.
    std::wstring line = L"\"" + *interpreter + L"\" /C " + *text;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const KeyboardWatch::ChildRunning childRunning;
    if (!CreateProcessW(interpreter->c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
      return os::fileErrorOfWin32ProcessStart(GetLastError());
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // An end that cannot be told is taken for the worse one: what the
    // command wrote is not read.
    lastEnd_ = GetExitCodeProcess(process.hProcess, &code) ? endOfExitCode(code) : CommandEnd::kKilled;
    CloseHandle(process.hProcess);
    return FileError::kNone;
  }

 private:
  CommandEnd lastEnd_ = CommandEnd::kExited;
};

}  // namespace

// A Windows build has no run index (win32_run_index.cpp): there is none to
// hand over.
std::unique_ptr<CommandRunner> makeCommandRunner(Console& console, RunIndex*) {
  return std::make_unique<Win32CommandRunner>(console);
}

bool bundledInterpreterRuns() {
  const std::optional<std::wstring> interpreter = comspec();
  return !interpreter || isSystemInterpreter(*interpreter);
}

std::optional<std::string> interpreterCommandText(int, char**) {
  // The raw command line, not the C runtime's splitting of it: a name with
  // quotes or spaces arrives as written.
  std::wstring_view line(GetCommandLineW());
  if (!line.empty() && line.front() == L'"') {
    const std::size_t end = line.find(L'"', 1);
    line.remove_prefix(end == std::wstring_view::npos ? line.size() : end + 1);
  } else {
    const std::size_t end = line.find_first_of(L" \t");
    line.remove_prefix(end == std::wstring_view::npos ? line.size() : end);
  }
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  if (line.size() < 2 || line[0] != L'/' || (line[1] != L'C' && line[1] != L'c')) return std::nullopt;
  if (line.size() > 2 && line[2] != L' ' && line[2] != L'\t') return std::nullopt;
  line.remove_prefix(line.size() > 2 ? 3 : 2);
  // Typed at a prompt, the text is often quoted as a whole, as for cmd.exe:
  // one pair of quotes around it goes. No name can hold a quote.
  if (line.size() >= 2 && line.front() == L'"' && line.back() == L'"') line = line.substr(1, line.size() - 2);
  return os::toUtf8(line);
}

}  // namespace tw
