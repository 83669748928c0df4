#include "command/ren_name.h"

#include "dos/dos_names.h"

namespace tw::command {
namespace {

std::string fillPart(std::string_view oldPart, std::string_view patternPart) {
  std::string result;
  for (std::size_t i = 0; i < patternPart.size(); ++i) {
    const char c = patternPart[i];
    if (c == '*') {
      if (i < oldPart.size()) result.append(oldPart.substr(i));
      break;
    }
    if (c != '?') {
      result.push_back(c);
    } else if (i < oldPart.size()) {
      result.push_back(oldPart[i]);
    }
  }
  return result;
}

// "???" fills a whole DOS extension. A long extension such as "jpeg" is kept
// whole by it too: cutting it to "jpe" would take the picture's name away
// from it, and no later run would list it again.
bool fillsWholeExtension(std::string_view patternPart) {
  return patternPart.size() >= 3 && patternPart.find_first_not_of('?') == std::string_view::npos;
}

}  // namespace

std::string newNameFor(std::string_view oldName, std::string_view pattern) {
  const dos::NameParts oldParts = dos::splitAtLastDot(oldName);
  const dos::NameParts patternParts = dos::splitAtLastDot(pattern);
  std::string result = fillPart(oldParts.base, patternParts.base);
  const std::string extension = fillsWholeExtension(patternParts.extension)
                                    ? std::string(oldParts.extension)
                                    : fillPart(oldParts.extension, patternParts.extension);
  if (!extension.empty()) result += '.' + extension;
  return result;
}

}  // namespace tw::command
