// The general name look-up: the entry a name means right now, as DIR, COPY,
// REN and the program's folder find it, with what the run may already know
// of the folder's names (the run index) to spare a read of the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/file_error.h"
#include "os/file_id.h"
#include "dos/dos_table.h"
#include "dos/dos_view.h"

namespace tw::dos {

// The file the program examined for its rename command, as it hands it to
// the interpreter: its name on disk and its identity. The program holds the
// file (os/examined.h) until the command has run, so no other file can have
// that identity meanwhile.
struct ExaminedName {
  std::string name;  // its name on disk
  FileId id;
};

// What a run knows of the folder's names beyond the folder itself; it errs
// only on the safe side ("maybe taken"). The run index is one.
class NameKnowledge {
 public:
  virtual ~NameKnowledge() = default;
  // False only when no entry has a name equal to `name` ignoring case.
  virtual bool mayBeTaken(std::string_view name) const = 0;
  // True when exactly one name equal to `name` ignoring case is known.
  virtual bool holdsOnce(std::string_view name) const = 0;
  // The file examined for the rename command whose first name is
  // `renameSource` as written; nothing for any other.
  virtual std::optional<ExaminedName> examinedFor(std::string_view renameSource) const = 0;
};

enum class FolderRead { kWhenNeeded, kNever };

// The entry `name` means right now, as DosView::resolve finds it, with the
// help of `known` where there is one: when it holds the examined file for
// this name (as the first name of a rename command), and the folder no
// other name equal to it ignoring case, that file is looked up at once by
// its name on disk; a name without '~' (so no generated alias) that it has
// never seen in any letter case is kNotFound without a look. With kNever
// the folder is not read: a name found neither so nor as it is written is
// kNotFound.
Result<DosEntry> resolveName(const DosView& view, const NameKnowledge* known, std::string_view name,
                             FolderRead read = FolderRead::kWhenNeeded);

}  // namespace tw::dos
