// The console's device on Windows: standard output, written with
// WriteConsoleW when it is a console and as raw bytes when it is redirected;
// the cursor column from the screen buffer, and the key wait on console
// input. No terminal is ever asked anything.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <optional>
#include <string_view>

#include "os/win32_system.h"
#include "platform/console.h"

namespace tw {

namespace {

constexpr DWORD kKeyPause = 300;  // ms

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

void writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() > 1u << 20 ? 1u << 20 : bytes.size());
    // Write errors are ignored: a closed output must not stop a run.
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void writeConsole(HANDLE handle, std::string_view bytes) {
  // The texts are UTF-8; the console shows UTF-16 whatever its code page.
  const auto wide = os::toUtf16(bytes);
  if (!wide) return writeBytes(handle, bytes);
  std::wstring_view left(*wide);
  while (!left.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) || written == 0) return;
    left.remove_prefix(written);
  }
}

// A key that only changes the next one (Shift, Ctrl, Alt, Caps Lock, ...)
// is no key of its own.
bool isModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
  }
}

class Win32Terminal : public Terminal {
 public:
  Win32Terminal()
      : in_(GetStdHandle(STD_INPUT_HANDLE)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        stdinIsConsole_(isConsole(in_)),
        stdoutIsConsole_(isConsole(out_)) {}

  void write(std::string_view bytes) override {
    if (stdoutIsConsole_) {
      writeConsole(out_, bytes);
    } else {
      writeBytes(out_, bytes);
    }
  }
  bool stdinIsConsole() const override { return stdinIsConsole_; }
  bool stdoutIsConsole() const override { return stdoutIsConsole_; }

  std::optional<int> cursorColumn() override {
    if (!stdoutIsConsole_) return std::nullopt;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return std::nullopt;
    return info.dwCursorPosition.X;
  }

  void waitForKey() override {
    DWORD saved = 0;
    if (!GetConsoleMode(in_, &saved)) return;
    // Ctrl-C here is the key that was asked for, not a new interruption.
    SetConsoleMode(in_, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    Sleep(kKeyPause);
    FlushConsoleInputBuffer(in_);
    // Each console input record is one key as a whole: an arrow or
    // function key is one record, not a sequence of bytes.
    for (;;) {
      INPUT_RECORD record{};
      DWORD read = 0;
      if (!ReadConsoleInputW(in_, &record, 1, &read) || read == 0) break;
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (key.bKeyDown && !isModifier(key.wVirtualKeyCode)) break;
    }
    SetConsoleMode(in_, saved);
  }

  void discardTypeAhead() override {
    if (stdinIsConsole_) FlushConsoleInputBuffer(in_);
  }

 private:
  const HANDLE in_;
  const HANDLE out_;
  const bool stdinIsConsole_;
  const bool stdoutIsConsole_;
};

}  // namespace

void ignoreClosedOutput() {
  // Windows has no signal for a closed pipe: a write to it fails, and write
  // errors are ignored. What is left to do: the C runtime's descriptors of
  // the standard streams write their bytes unchanged, so that "\r\n" does
  // not become "\r\r\n" in text mode.
  for (const int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
}

void keepCreatedFilesOwnersToWrite() {}

// The console's cursor is asked without reading its input: keys typed
// ahead stay where they are whatever `typeAhead` says.
std::unique_ptr<Terminal> makeTerminal(TypeAhead) { return std::make_unique<Win32Terminal>(); }

}  // namespace tw
