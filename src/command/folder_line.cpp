/*
 * Builds the DOS short form of a path. A form kept by the volume wins; otherwise the path is
 * walked from the root, each part looked up in its parent folder's alias table, or shortened alone
 * when that fails.
 */
#include "command/folder_line.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dos/dos_names.h"
#include "dos/dos_view.h"

namespace tw::command {
namespace {

// '_' for every space and every byte below 0x20.
void replaceBlanks(std::string& shown) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and become '_'
  // too.
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }, '_');
}

// The short form a part gets on its own.
std::string ownShortForm(std::string_view part) {
  std::string alias = dos::assignAliases({part}).front();
  replaceBlanks(alias);
  return alias.empty() ? std::string("_") : alias;
}

// The alias of `part` among the entries of the folder `parent`.
std::string aliasIn(const std::string& parent, std::string_view part) {
  const auto view = dos::DosView::openFolder(parent);
  if (view.ok()) {
    const auto table = view.value.read(dos::Detail::kNames);
    if (table.ok()) {
      const dos::DosEntry* entry = table.value.resolve(part);
      // resolve also matches an alias or another letter case, so the exact name is required.
      if (entry != nullptr && entry->name == part && !entry->alias.empty()) return entry->alias;
    }
  }
  return ownShortForm(part);
}

}  // namespace

std::string dosShortPath(std::string_view path) {
  if (std::optional<std::string> kept = dos::shortPathKeptByVolume(path)) {
    replaceBlanks(*kept);
    return *kept;
  }
  std::string shown;
  std::string parent = "/";
  while (!path.empty()) {
    const std::size_t start = path.find_first_not_of('/');
    // Only slashes are left: "/a//" gives one part, "/" none.
    if (start == std::string_view::npos) break;
    path.remove_prefix(start);
    const std::string_view part = path.substr(0, path.find('/'));
    path.remove_prefix(part.size());
    shown += '/';
    shown += aliasIn(parent, part);
    if (parent.back() != '/') parent += '/';
    // The real name, not the alias, since the next round opens this folder.
    parent += part;
  }
  return shown.empty() ? std::string("/") : shown;
}

}  // namespace tw::command
