// Stands in for the Windows back-end of the folder by real names until it
// is built (src/platform/win32_real_folder.cpp): the extended check then
// reports every operand as not readable, and the classic run is untouched.
#include "platform/real_folder.h"

namespace tw {

Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view) { return {nullptr, FileError::kOther}; }

Result<EntryKind> kindOfPath(std::string_view) { return {EntryKind::kOther, FileError::kOther}; }

}  // namespace tw
