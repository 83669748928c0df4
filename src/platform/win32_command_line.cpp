// The arguments from the UTF-16 command line, not from the ANSI argv.
#include <windows.h>
#include <shellapi.h>

#include "os/win32_system.h"
#include "platform/command_line.h"

namespace tw {

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    // Without memory for the split the ANSI arguments are all there is.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(os::toWtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace tw
