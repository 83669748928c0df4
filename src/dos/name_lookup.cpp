#include "dos/name_lookup.h"

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {

Result<DosEntry> resolveName(const DosView& view, const NameKnowledge* known, std::string_view name,
                             FolderRead read) {
  if (known != nullptr) {
    // The examined file is the entry the name means when it is the name,
    // or equal to it ignoring case with no other such name in the folder
    // (an exact one would be another).
    const std::optional<ExaminedName> examined = known->examinedFor(name);
    if (examined && equalsIgnoringCase(examined->name, name) && (examined->name == name || known->holdsOnce(name))) {
      Result<DosEntry> entry = view.lookupExact(examined->name);
      if (entry.error != FileError::kNotFound) return entry;
    }
    // Only a generated alias holds a '~'; any other way to mean an entry
    // is a name equal to it ignoring case.
    if (name.find('~') == std::string_view::npos && !isInvalidName(name) && !known->mayBeTaken(name))
      return {DosEntry{}, FileError::kNotFound};
  }
  if (read == FolderRead::kWhenNeeded) return view.resolve(name);
  return view.lookupExact(name);
}

}  // namespace tw::dos
