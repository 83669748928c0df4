// The names kept from the start on Windows: none. A volume there keeps
// short names of its own, which the program reads with the names, so the
// freeze reads the folder afresh, as it always did.
#include "platform/start_names.h"

namespace tw {

bool watchSeesEveryChangeOn(std::uint64_t) { return false; }
bool StartNames::startWatching(const dos::DosView&) { return false; }
std::optional<FileId> StartNames::folderOf(const dos::DosView&) { return std::nullopt; }
bool StartNames::drainChanges(std::vector<std::string>&) { return false; }
bool StartNames::mayComeUnseen(const dos::DosView&, std::string_view) { return true; }
void StartNames::stopWatching() {}

}  // namespace tw
