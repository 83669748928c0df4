// The extended check's texts in the user's language. The texts of the code
// are English and are the catalogues' keys (msgids); the German ones are
// po/de.po, which the build turns into a table of this library
// (cmake/po-table.cmake), so nothing is looked for at run time. The
// language is chosen as GNU gettext chooses it (os/locale.h). The classic
// run does not go through here: it is German, whatever the locale.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "os/locale.h"

namespace tw::scan {

enum class Language : std::uint8_t { kEnglish, kGerman };

// The catalogues, named as a locale names its language. English is the
// code's own texts, so it is one too: LANGUAGE=en:de speaks English.
inline constexpr std::array<std::string_view, 2> kCatalogues{"en", "de"};

// The language of `settings`: German where gettext would take the German
// catalogue, English otherwise.
Language languageOf(const os::LocaleSettings& settings);

// Every text is made in `language` from now on. main sets it once, before
// any thread starts; English until then.
void useLanguage(Language language);
Language languageInUse();

// The text of `msgid` in the language in use: msgid itself in English, and
// where the catalogue has no translation of it.
std::string_view tr(std::string_view msgid);

// Marks a text of a table for the catalogues; tr() translates it where it
// is used.
constexpr std::string_view trLater(std::string_view msgid) { return msgid; }

// `text` with each "{name}" that `values` names replaced by its value. What
// is put in is not looked at again, so a file name that holds "{error}"
// stays as it is; a "{...}" that `values` does not name stays too.
using Filling = std::pair<std::string_view, std::string_view>;
std::string filled(std::string_view text, std::initializer_list<Filling> values);

// One translation of a catalogue.
struct Translation {
  std::string_view id;    // the English text, as the code holds it
  std::string_view text;  // its translation
};

// The German catalogue, in the bytewise order of its msgids.
std::span<const Translation> germanCatalogue();

}  // namespace tw::scan
