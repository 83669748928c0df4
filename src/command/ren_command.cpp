#include <string>

#include "command/commands.h"
#include "command/messages.h"
#include "command/ren_name.h"
#include "command/refusal_text.h"
#include "platform/dos_names.h"

namespace tw::command {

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
  const auto table = view.read();
  if (!table.ok()) {
    out.line(refusalText(table.status));
    return false;
  }
  const dos::DosEntry* entry = table.value.resolve(oldName);
  if (entry == nullptr) {
    out.line(text::kDuplicateOrNotFound);
    return false;
  }
  const std::string newName = newNameFor(oldName, pattern);
  // A name the folder's own DIR could not show would hide the file from
  // every later command.
  if (!dos::isHoldableName(newName)) {
    out.line(text::kInvalidName);
    return false;
  }
  if (dos::equalsIgnoringCase(newName, entry->name)) return true;
  const dos::Status renamed = view.rename(table.value, *entry, newName);
  if (renamed.ok()) return true;
  const bool gone = renamed.refusal == dos::Refusal::kNotFound;
  out.line(gone ? text::kDuplicateOrNotFound : refusalText(renamed));
  return false;
}

}  // namespace tw::command
