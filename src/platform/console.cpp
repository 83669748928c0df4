#include "platform/console.h"

#include "core/failure.h"
#include "platform/screen_text.h"

namespace tw {

Console::Console(Terminal& terminal)
    : terminal_(terminal),
      stdinIsConsole_(terminal.stdinIsConsole()),
      stdoutIsConsole_(terminal.stdoutIsConsole()),
      count_(terminal.cursorColumn().value_or(0)) {}

void Console::print(std::string_view text) {
  stepCheck();
  fit(text);
  emit(text);
}

void Console::printLine(std::string_view text) {
  stepCheck();
  fit(text);
  emit(text);
  lineBreakDirect();
}

void Console::writeDirect(std::string_view text) { emit(text); }

void Console::lineBreakDirect() {
  terminal_.write(kLineEnd);
  count_ = 0;
}

void Console::resyncAfterCommand() {
  if (auto column = terminal_.cursorColumn()) count_ = *column;
}

// A text takes a column for each character, on the screen as in a file or
// a pipe that a text editor or a pager shows; a byte that is no part of a
// UTF-8 character takes one.
long long Console::length(std::string_view text) const { return static_cast<long long>(screenLength(text)); }

void Console::fit(std::string_view text) {
  const long long room = kLineWidth - static_cast<long long>(count_);
  if (count_ != 0 && length(text) > room) lineBreakDirect();
}

void Console::emit(std::string_view text) {
  // A C1 control in a name would be a command to the terminal.
  if (stdoutIsConsole_)
    terminal_.write(screenText(text));
  else
    terminal_.write(text);
  long long count = count_ + length(text);
  // On the screen a long text wraps to the next screen line, so the count
  // is what stands on the cursor's line; the cursor stays on a full line
  // until the next character. Redirected output has no such wrap.
  if (stdoutIsConsole_ && count > kLineWidth) count = (count - 1) % kLineWidth + 1;
  count_ = static_cast<int>(count > 1'000'000'000 ? 1'000'000'000 : count);
}

}  // namespace tw
