// The console: the two print operations with the 80-column fit rule, the
// line count they keep, and the console facts.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace tw {

// The device under the console: standard output and the controlling
// terminal. PosixTerminal and Win32Terminal are the real ones; tests use a
// recording fake.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Writes the bytes at once, unbuffered. Errors are ignored.
  virtual void write(std::string_view bytes) = 0;
  virtual bool stdinIsConsole() const = 0;
  virtual bool stdoutIsConsole() const = 0;
  // Number of characters standing on the cursor's line (the 0-based cursor
  // column), when the terminal tells it; nullopt otherwise (redirected
  // output, no answer, not in the foreground).
  virtual std::optional<int> cursorColumn() = 0;
  // Waits a short moment, discards type-ahead, reads one key without echo
  // (all the bytes of an arrow or function key) and restores the terminal
  // settings. Only called when both standard input and output are the
  // console.
  virtual void waitForKey() = 0;
  // Discards keys typed ahead (when standard input is a terminal).
  virtual void discardTypeAhead() = 0;
};

// Keys typed ahead that a cursor query reads are handed back to the
// terminal where the system allows it; kNeverHandBack is the system that
// does not (for tests). The Windows console is asked without reading its
// input, so there it changes nothing.
enum class TypeAhead { kHandBackWhereAllowed, kNeverHandBack };
std::unique_ptr<Terminal> makeTerminal(TypeAhead typeAhead = TypeAhead::kHandBackWhereAllowed);

// A closed pipe on standard output must not end a program half-way: from
// here on, writing to it fails (and write errors are ignored) instead of
// ending the process; so does writing past the file-size limit. Each program's main calls it first. On Windows, where
// no signal ends a writer, it makes the standard streams binary, so that
// "\r\n" written to them stays "\r\n".
void ignoreClosedOutput();

// Files the process creates from here on are its owner's to read and write
// whatever the umask says of the owner (0277 would make every listing
// read-only, and its deletion would stop the run); what the umask says of
// group and others stays. The classic run and the interpreter call it
// before they create anything. Nothing to do on Windows.
void keepCreatedFilesOwnersToWrite();

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr int kLineWidth = 80;

class Console {
 public:
  // Fixes the console facts and takes the line count from the cursor column
  // (0 when it is not known).
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // A text's length is its characters (screen_text.h), wherever it goes.
  // At a terminal C1 controls in it are shown as '?'; written elsewhere,
  // its bytes stay as they are.
  // stepCheck, then the fit rule, then the text; the line stays open.
  void print(std::string_view text);
  // stepCheck, then the fit rule, then the text and a line end.
  void printLine(std::string_view text);

  // For the failure report and the key prompt: written as they are, without
  // the fit rule and without stepCheck.
  void writeDirect(std::string_view text);
  void lineBreakDirect();

  // After a command of the interpreter: the line count is taken from the
  // cursor column when the terminal tells it, else kept.
  void resyncAfterCommand();

  int lineCount() const { return count_; }
  bool stdinIsConsole() const { return stdinIsConsole_; }
  bool stdoutIsConsole() const { return stdoutIsConsole_; }
  Terminal& terminal() { return terminal_; }

 private:
  void fit(std::string_view text);
  void emit(std::string_view text);
  long long length(std::string_view text) const;

  Terminal& terminal_;
  const bool stdinIsConsole_;
  const bool stdoutIsConsole_;
  int count_ = 0;
};

}  // namespace tw
