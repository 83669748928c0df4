// What every Windows file of the program needs: names are UTF-16 on the
// system and UTF-8 inside the program, and system errors become FileErrors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/file_error.h"

namespace tw::dos {

// nullopt for text that is not valid UTF-8 (or UTF-16): such a name could
// not have come from a Windows folder and names nothing there.
std::optional<std::wstring> toUtf16(std::string_view text);
std::optional<std::string> toUtf8(std::wstring_view text);

// The FileError of a GetLastError() value: the one place that turns
// Windows' answers into the program's, as fileErrorFromErrno does for
// errno. A file another program holds without sharing is a sharing
// conflict; a full quota a full disk.
FileError fileErrorFromWin32(unsigned long error);
// Starting a process: only a lack of memory or of system resources is
// kNoMemory; any other answer means that it cannot be started, kOther.
FileError fileErrorOfWin32ProcessStart(unsigned long error);

}  // namespace tw::dos
