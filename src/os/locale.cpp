#include "os/locale.h"

#include <algorithm>
#include <initializer_list>

namespace tw::os {

namespace {

bool isCLocale(std::string_view name) { return name == "C" || name == "POSIX"; }

// The catalogue a locale name finds: the name as it is, then without its
// codeset, territory and modifier in gettext's order (the most specific
// first, the modifier kept longest), down to the language alone.
std::string_view catalogueFor(std::string_view name, std::span<const std::string_view> catalogues) {
  const std::size_t modifierAt = std::min(name.find('@'), name.size());
  const std::string_view modifier = name.substr(modifierAt);
  const std::string_view front = name.substr(0, modifierAt);
  const std::size_t codesetAt = std::min(front.find('.'), front.size());
  const std::string_view codeset = front.substr(codesetAt);
  const std::string_view withTerritory = front.substr(0, codesetAt);
  const std::size_t territoryAt = std::min(withTerritory.find('_'), withTerritory.size());
  const std::string_view territory = withTerritory.substr(territoryAt);
  const std::string_view language = withTerritory.substr(0, territoryAt);
  // The masks of modifier, territory and codeset, from all three to none.
  for (int mask = 7; mask >= 0; --mask) {
    if ((mask & 4) != 0 && modifier.empty()) continue;
    if ((mask & 2) != 0 && territory.empty()) continue;
    if ((mask & 1) != 0 && codeset.empty()) continue;
    std::string candidate(language);
    if ((mask & 2) != 0) candidate += territory;
    if ((mask & 1) != 0) candidate += codeset;
    if ((mask & 4) != 0) candidate += modifier;
    for (const std::string_view catalogue : catalogues)
      if (catalogue == candidate) return catalogue;
  }
  return {};
}

}  // namespace

std::string_view messagesCatalogue(const LocaleSettings& settings, std::span<const std::string_view> catalogues) {
  std::string_view locale = "C";
  for (const std::string* value : {&settings.lcAll, &settings.lcMessages, &settings.lang, &settings.systemDefault}) {
    if (!value->empty()) {
      locale = *value;
      break;
    }
  }
  if (isCLocale(locale)) return {};
  std::string_view languages = settings.language.empty() ? locale : std::string_view(settings.language);
  while (!languages.empty()) {
    const std::size_t colon = std::min(languages.find(':'), languages.size());
    const std::string_view entry = languages.substr(0, colon);
    languages.remove_prefix(std::min(colon + 1, languages.size()));
    if (entry.empty()) continue;
    if (isCLocale(entry)) return {};
    if (const std::string_view catalogue = catalogueFor(entry, catalogues); !catalogue.empty()) return catalogue;
  }
  return {};
}

}  // namespace tw::os
