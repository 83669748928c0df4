// What every Windows file of the program needs: names are UTF-16 on the
// system and UTF-8 inside the program, and system errors are answered in
// the errno vocabulary the rest of the program already speaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::dos {

// nullopt for text that is not valid UTF-8 (or UTF-16): such a name could
// not have come from a Windows folder and names nothing there.
std::optional<std::wstring> toUtf16(std::string_view text);
std::optional<std::string> toUtf8(std::wstring_view text);

// The errno that stands for a GetLastError() value: a missing file ENOENT,
// a missing folder ENOTDIR, access refused EACCES, a sharing or lock
// violation (a file held by another program) EBUSY, a full disk or quota
// ENOSPC, out of memory or handles ENOMEM / EMFILE, an existing name
// EEXIST, a bad or too long name EINVAL / ENAMETOOLONG, a device error EIO;
// anything else EFAULT, which the failure table turns into 75.
int errnoFromWin32(unsigned long error);

}  // namespace tw::dos
