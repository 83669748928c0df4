/*
 * Translates messages and fills the named places in them. tr searches a constant sorted table when
 * the process-wide language is German, and otherwise hands the msgid back. filled works on
 * whatever text it is given, so a translation may put its places in another order.
 */
#include "scan/language.h"

#include <algorithm>
#include <atomic>

namespace tw::scan {

namespace {

// The rows the build made of po/de.po: {"msgid", "msgstr"}, as the .po
// writes its strings.
constexpr Translation kGermanRows[] = {
#include "catalogue_de.inc"
};

// Sorted at compile time, for the look-up by halves; no msgid twice.
constexpr auto kGerman = [] {
  std::array<Translation, std::size(kGermanRows)> rows{};
  std::copy(std::begin(kGermanRows), std::end(kGermanRows), rows.begin());
  std::sort(rows.begin(), rows.end(), [](const Translation& a, const Translation& b) { return a.id < b.id; });
  return rows;
}();

constexpr bool idsDistinct() {
  // Sorting has made equal ids neighbours, so comparing each with the one before finds every
  // duplicate.
  for (std::size_t i = 1; i < kGerman.size(); ++i)
    if (kGerman[i - 1].id == kGerman[i].id) return false;
  return true;
}
static_assert(idsDistinct(), "a msgid has one translation");

std::atomic<Language> inUse{Language::kEnglish};

bool isNameByte(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

Language languageOf(const os::LocaleSettings& settings) {
  return os::messagesCatalogue(settings, kCatalogues) == "de" ? Language::kGerman : Language::kEnglish;
}

// Relaxed order is enough: the table is constant, so no other data has to become visible along
// with the language.
void useLanguage(Language language) { inUse.store(language, std::memory_order_relaxed); }

Language languageInUse() { return inUse.load(std::memory_order_relaxed); }

// Without a translation the result views the caller's own bytes, which must then outlive it.
std::string_view tr(std::string_view msgid) {
  if (languageInUse() != Language::kGerman) return msgid;
  const auto row = std::lower_bound(kGerman.begin(), kGerman.end(), msgid,
                                    [](const Translation& t, std::string_view id) { return t.id < id; });
  return row != kGerman.end() && row->id == msgid ? row->text : msgid;
}

std::string filled(std::string_view text, std::initializer_list<Filling> values) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    // With no brace left, open is npos and this takes the whole rest.
    result += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    std::size_t end = 1;
    while (end < text.size() && isNameByte(text[end])) ++end;
    const Filling* value = nullptr;
    if (end < text.size() && text[end] == '}')
      for (const Filling& filling : values)
        if (filling.first == text.substr(1, end - 1)) value = &filling;
    if (value != nullptr) {
      // The value goes straight to the result and is not scanned again, so braces inside it stay
      // as they are.
      result += value->second;
      text.remove_prefix(end + 1);
    } else {
      // An unknown or unclosed name stays in the text. Only its brace is passed over, so a place
      // right behind it is still found: "{{n}" with n as 3 gives "{3".
      result += '{';
      text.remove_prefix(1);
    }
  }
  return result;
}

std::span<const Translation> germanCatalogue() { return kGerman; }

}  // namespace tw::scan
