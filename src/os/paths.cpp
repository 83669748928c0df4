#include "os/paths.h"

namespace tw::os {

namespace {

// "C:" and the like: a letter and a colon.
bool startsWithDrive(std::string_view path, const PathRules& rules) {
  if (!rules.drives || path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

PathSplit splitPath(std::string_view path, const PathRules& rules) {
  const std::size_t cut = path.find_last_of(rules.separators);
  if (cut == std::string_view::npos) {
    // A drive and a name after it: the name in that drive's current folder.
    if (startsWithDrive(path, rules) && path.size() > 2) return {std::string(path.substr(0, 2)), 2};
    return {".", 0};
  }
  // The root keeps its separator: "/x.jpg" is in "/", "C:\x.jpg" in "C:\",
  // never in the current folder (of drive C).
  const bool root = cut == 0 || (cut == 2 && startsWithDrive(path, rules));
  return {std::string(path.substr(0, root ? cut + 1 : cut)), cut + 1};
}

std::string entryPrefix(std::string_view folder, const PathRules& rules) {
  std::string prefix(folder);
  const bool endsInSeparator = !prefix.empty() && rules.separators.find(prefix.back()) != std::string_view::npos;
  const bool driveAlone = prefix.size() == 2 && startsWithDrive(prefix, rules);
  if (!endsInSeparator && !driveAlone) prefix += rules.separator;
  return prefix;
}

}  // namespace tw::os
