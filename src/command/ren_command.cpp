#include <string>

#include "core/ascii_case.h"
#include "command/commands.h"
#include "command/messages.h"
#include "command/ren_name.h"
#include "command/refusal_text.h"
#include "dos/dos_names.h"

namespace tw::command {
namespace {

// Renames `entry`, what `oldName` resolved to, to the name `pattern` asks
// for. Without a table, the new name must not be a generated alias.
bool renameEntry(const dos::DosView& view, const dos::DosTable* table, const dos::DosEntry& entry,
                 std::string_view oldName, std::string_view pattern, Output& out) {
  const std::string newName = newNameFor(oldName, pattern);
  // A name the folder's own DIR could not show would hide the file from
  // every later command.
  if (!dos::isHoldableName(newName)) {
    out.line(text::kInvalidName);
    return false;
  }
  // NEW is held against OLD as written, not against the name OLD resolved
  // to: `ren X_Y~1.GIF X+Y.GIF` gives x+y.gif its name in capitals.
  if (equalsIgnoringCase(newName, oldName) || newName == entry.name) return true;
  // A NEW that the table resolves to the entry itself (its own name in
  // another case, or its alias) is taken by no other entry; the table's
  // rename would take it for no change at all.
  const bool itself = table == nullptr || table->resolve(newName) == &entry;
  const FileError renamed =
      itself ? view.renameUnlessTaken(entry, newName) : view.rename(*table, entry, newName);
  if (renamed == FileError::kNone) return true;
  const bool gone = renamed == FileError::kNotFound;
  out.line(gone ? text::kDuplicateOrNotFound : refusalText(renamed));
  return false;
}

}  // namespace

bool runRen(const dos::DosView& view, std::span<const std::string_view> args, Output& out) {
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
  // The common case, an old name that exists as written and a new name with
  // no '~' (so it cannot be anyone's generated alias), needs no alias table:
  // a clash is then a name equal to the new one ignoring case.
  if (newNameFor(oldName, pattern).find('~') == std::string::npos) {
    const auto exact = view.lookupExact(oldName);
    if (exact.ok()) return renameEntry(view, nullptr, exact.value, oldName, pattern, out);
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
  return renameEntry(view, &table.value, *entry, oldName, pattern, out);
}

}  // namespace tw::command
