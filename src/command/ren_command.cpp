#include <string>

#include "command/commands.h"
#include "command/messages.h"
#include "command/refusal_text.h"
#include "command/ren_name.h"
#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::command {
namespace {

// How REN learns that NEW is another entry's: from the table, when there is
// one and NEW is not `entry`'s own name in another case or its alias (the
// table would take those for no change at all); else from the run index,
// which knows every name of the folder and of the run, when it has seen
// NEW in no letter case; else by reading the folder. Without a table, NEW
// holds no '~', so it can be no one's generated alias.
dos::RenameClash clashCheckFor(const RunIndex* index, const dos::DosTable* table, const dos::DosEntry& entry,
                               std::string_view newName) {
  if (table != nullptr && table->resolve(newName) != &entry) return dos::RenameClash::against(*table);
  if (index != nullptr && !index->mayBeTaken(newName)) return dos::RenameClash::knownFree();
  return dos::RenameClash::byReadingTheFolder();
}

// Renames `entry`, what `oldName` resolved to, to `newName`. Without a
// table, the new name must not be a generated alias.
bool renameEntry(const dos::DosView& view, RunIndex* index, const dos::DosTable* table, const dos::DosEntry& entry,
                 std::string_view oldName, const std::string& newName, Output& out) {
  // A name the folder's own DIR could not show would hide the file from
  // every later command.
  if (dos::newNameRefusal(newName) != FileError::kNone) {
    out.line(text::kInvalidName);
    return false;
  }
  // NEW is held against OLD as written (runRen has done that), not against
  // the name OLD resolved to: `ren X_Y~1.GIF X+Y.GIF` gives x+y.gif its
  // name in capitals.
  if (newName == entry.name) return true;
  // typwacht examined a file under this name for this command, and holds it
  // while the command runs: that file alone is renamed, and another file
  // that took the name since is left.
  dos::DosEntry target = entry;
  if (const auto examined = index != nullptr ? index->examinedFor(oldName) : std::nullopt) target.id = examined->id;
  const os::ActResult renamed = view.rename(target, newName, clashCheckFor(index, table, entry, newName));
  if (renamed.done()) {
    if (index != nullptr) index->add(newName);
    return true;
  }
  const bool gone = renamed.otherFile || renamed.error == FileError::kNotFound;
  out.line(gone ? text::kDuplicateOrNotFound : refusalText(renamed.error));
  return false;
}

}  // namespace

bool runRen(const dos::DosView& view, RunIndex* index, std::span<const std::string_view> args, Output& out) {
  if (args.size() != 2) {
    out.line(text::kSyntaxError);
    return false;
  }
  const std::string_view oldName = args[0];
  const std::string_view pattern = args[1];
  // REN renames within the folder; a path in the new name would move the
  // file elsewhere.
  if (pattern.find_first_of("/\\") != std::string_view::npos) {
    out.line(text::kInvalidName);
    return false;
  }
  const std::string newName = newNameFor(oldName, pattern);
  // Nothing would change: nothing needs to be read.
  if (equalsIgnoringCase(newName, oldName)) return true;
  // The common case, an old name found without reading the folder and a new
  // name with no '~' (so it cannot be anyone's generated alias), needs no
  // alias table: a clash is then a name equal to the new one ignoring case.
  if (newName.find('~') == std::string::npos) {
    const auto found = resolveName(view, index, oldName, dos::FolderRead::kNever);
    if (found.ok()) return renameEntry(view, index, nullptr, found.value, oldName, newName, out);
  }
  const auto table = view.read(dos::Detail::kNames);
  if (!table.ok()) {
    out.line(refusalText(table.error));
    return false;
  }
  const dos::DosEntry* entry = table.value.resolve(oldName);
  if (entry == nullptr) {
    out.line(text::kDuplicateOrNotFound);
    return false;
  }
  return renameEntry(view, index, &table.value, *entry, oldName, newName, out);
}

}  // namespace tw::command
