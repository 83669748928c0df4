#include "command/folder_line.h"

#include <algorithm>
#include <vector>

#include "dos/dos_names.h"
#include "dos/dos_view.h"

#ifdef _WIN32
#include <windows.h>

#include "os/win32_system.h"
#else
#include <fcntl.h>
#endif

namespace tw::command {
namespace {

#ifndef _WIN32
// The short form a part gets on its own.
std::string ownShortForm(std::string_view part) {
  std::string alias = dos::assignAliases({part}).front();
  std::replace_if(
      alias.begin(), alias.end(), [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }, '_');
  return alias.empty() ? std::string("_") : alias;
}

// The alias of `part` among the entries of the folder `parent`.
std::string aliasIn(const std::string& parent, std::string_view part) {
  os::Fd folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) {
    const dos::DosView view(std::move(folder));
    const auto table = view.read(dos::Detail::kNames);
    if (table.ok()) {
      const dos::DosEntry* entry = table.value.resolve(part);
      if (entry != nullptr && entry->name == part && !entry->alias.empty()) return entry->alias;
    }
  }
  return ownShortForm(part);
}
#endif

}  // namespace

std::string dosShortPath(std::string_view path) {
#ifdef _WIN32
  // The volume keeps the short names: the system gives the path in them.
  // A part the volume keeps none for (8.3 names switched off) stays long,
  // with '_' for its spaces.
  std::string shown(path);
  if (const auto wide = os::toUtf16(path)) {
    std::wstring shortPath(wide->size() + 1, L'\0');
    const DWORD n = GetShortPathNameW(wide->c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n > 0 && n < shortPath.size()) {
      shortPath.resize(n);
      if (const auto narrow = os::toUtf8(shortPath)) shown = *narrow;
    }
  }
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }, '_');
  return shown;
#else
  std::string shown;
  std::string parent = "/";
  while (!path.empty()) {
    const std::size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    path.remove_prefix(start);
    const std::string_view part = path.substr(0, path.find('/'));
    path.remove_prefix(part.size());
    shown += '/';
    shown += aliasIn(parent, part);
    if (parent.back() != '/') parent += '/';
    parent += part;
  }
  return shown.empty() ? std::string("/") : shown;
#endif
}

}  // namespace tw::command
