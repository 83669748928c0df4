// The arguments from the UTF-16 command line, not from the ANSI argv, with
// the wildcards that cmd.exe leaves to the program matched here.
#include <windows.h>

#include <algorithm>

#include "os/win32_system.h"
#include "platform/command_line.h"
#include "platform/windows_arguments.h"

namespace tw {

namespace {

// The letters of a name as the file system compares them.
std::u16string folded(std::wstring_view text) {
  std::wstring upper(text);
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return std::u16string(upper.begin(), upper.end());
}

// The names of the folder before `at` whose long names match the pattern
// from `at`, each with the folder as it was written, in bytewise order;
// the argument as it stands when none does. The C runtime's own expansion
// matches 8.3 names too (*.jpg would take x.jpgx by its X~1.JPG), so the
// folder's entries are read without them and matched here.
std::vector<std::string> expanded(const std::string& argument, std::size_t at) {
  const std::string folder = argument.substr(0, at);
  const auto wideFolder = os::fromWtf8(folder.empty() ? "." : folder);
  const auto pattern = os::fromWtf8(argument.substr(at));
  std::vector<std::string> names;
  if (wideFolder && pattern) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(wideFolder->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.resize(length);
      length = GetFullPathNameW(wideFolder->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length > 0 && length < full.size()) {
      full.resize(length);
      const std::u16string wanted = folded(*pattern);
      os::forEachEntry(os::longPathOf(full), os::ShortNames::kWithout, [&](const WIN32_FIND_DATAW& found) {
        if (matchesWildcards(wanted, folded(found.cFileName))) names.push_back(folder + os::toWtf8(found.cFileName));
      });
    }
  }
  if (names.empty()) return {argument};
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  std::vector<std::string> arguments;
  if (line == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (const WindowsArgument& argument : splitWindowsCommandLine(os::toWtf8(line))) {
    const auto at = argument.quoted ? std::nullopt : wildcardPartAt(argument.text);
    if (!at) {
      arguments.push_back(argument.text);
      continue;
    }
    for (std::string& name : expanded(argument.text, *at)) arguments.push_back(std::move(name));
  }
  return arguments;
}

}  // namespace tw
