// The command line split as Windows' own CommandLineToArgvW splits it.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/win32_system.h"
#include "platform/windows_arguments.h"

namespace tw {
namespace {

// Windows' own answer, taken at run time, is the expected value, so the table needs no results
// written by hand. The lines mix quotes, backslashes, tabs, an empty argument and trailing blanks.
TEST(Win32CommandLine, SplitAsCommandLineToArgvWSplits) {
  for (const wchar_t* line :
       {L"t.exe", L"t.exe a b", L"\"C:\\P F\\t.exe\" -n *.jpg", L"t \"*.jpg\"", L"t a\"*\".jpg", L"t \"a b\"\t\"\"",
        L"t a\\\\b \\\"c d\\\\\\\"e", L"t \"a\\\\\" b", L"t \"a\"\"b\" c", L"t \"\"\"a\"\"\" b", L"t \"\"\"\"\"\" x",
        L"t a\\ b\\\\", L"t J\u00F6rg \u65E5\u672C", L"t   trailing   "}) {
    int count = 0;
    LPWSTR* const wide = CommandLineToArgvW(line, &count);
    ASSERT_NE(wide, nullptr);
    std::vector<std::string> expected;
    // Counting starts at 1 because the program's name is not among the split arguments. The texts
    // are copied before LocalFree releases the block that holds them.
    for (int i = 1; i < count; ++i) expected.push_back(os::toWtf8(wide[i]));
    LocalFree(wide);
    std::vector<std::string> split;
    for (const WindowsArgument& argument : splitWindowsCommandLine(os::toWtf8(line))) split.push_back(argument.text);
    EXPECT_EQ(split, expected) << os::toWtf8(line);
  }
}

}  // namespace
}  // namespace tw
