#include "platform/console.h"

#include "core/failure.h"
#include "platform/keyboard_watch.h"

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

void Console::fit(std::string_view text) {
  const long long room = kLineWidth - static_cast<long long>(count_);
  if (count_ != 0 && static_cast<long long>(text.size()) > room) lineBreakDirect();
}

void Console::emit(std::string_view text) {
  terminal_.write(text);
  long long count = count_ + static_cast<long long>(text.size());
  // On the screen a long text wraps to the next screen line, so the count
  // is what stands on the cursor's line; the cursor stays on a full line
  // until the next character. Redirected output has no such wrap.
  if (stdoutIsConsole_ && count > kLineWidth) count = (count - 1) % kLineWidth + 1;
  count_ = static_cast<int>(count > 1'000'000'000 ? 1'000'000'000 : count);
}

}  // namespace tw
