// The run index on Windows: none. The Windows build hands its interpreter
// no descriptor, so the program and typwacht-cmd work as without an index:
// REN reads the folder, and the console is asked after every command.
#include "platform/run_index.h"

namespace tw {

std::optional<FileId> RunIndex::folderIdentity(const dos::DosView&) { return std::nullopt; }
bool RunIndex::share(std::size_t) { return false; }
bool RunIndex::mapAnnounced(int, std::size_t, std::size_t) { return false; }
bool RunIndex::remap(std::size_t) { return false; }
bool RunIndex::seal() { return false; }
void RunIndex::unmap() {}
bool RunIndex::holdAliases() { return false; }
void RunIndex::releaseAliases() {}
void RunIndex::waitForAliases() const {}

}  // namespace tw
