// The program's own arguments as the program reads them: UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace tw {

// The arguments after the program's name. On POSIX the bytes given. On
// Windows the UTF-16 command line, split as CommandLineToArgvW splits it
// and converted to WTF-8 (os/win32_system.h), so that every folder or file
// name given reaches the program whole: the argv of main is in the ANSI
// code page there, which cannot hold most names ("J\xF6rg" for Jörg). An
// argument with * or ? in its last part that was not quoted stands for the
// names its folder holds that match (platform/windows_arguments.h), or for
// itself when none does: cmd.exe, unlike a POSIX shell, does not expand it.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace tw
