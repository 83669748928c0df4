// How a Windows program's command line becomes its arguments: split as
// CommandLineToArgvW splits it, telling which arguments were quoted, and
// the wildcards of an unquoted one matched against long names, since
// cmd.exe leaves them to the program. Pure code on the command line's
// WTF-8 (os/win32_system.h), so that any build tests it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct WindowsArgument {
  std::string text;
  bool quoted = false;  // it held a quote of the command line: it stays as given
};

// The arguments after the program's name, as CommandLineToArgvW gives them:
// spaces and tabs part them outside quotes; 2n backslashes before a quote
// are n and the quote opens or closes quoting, 2n+1 are n and a quote;
// within quotes, "" is a quote, and a third quote in a row is one too.
std::vector<WindowsArgument> splitWindowsCommandLine(std::string_view line);

// Where the wildcards of an argument start: the position of its last part
// (after the last \ or /, or a drive's colon) when that holds * or ?, and
// nullopt when it holds none, or when a folder before it does (only a last
// part is matched, as cmd.exe users know it from DIR).
std::optional<std::size_t> wildcardPartAt(std::string_view argument);

// True when `name` matches `pattern`: * any units, ? one unit, "*.*"
// anything; every other unit itself. Both compared as given: the caller
// folds letter case as the file system does.
bool matchesWildcards(std::u16string_view pattern, std::u16string_view name);

}  // namespace tw
