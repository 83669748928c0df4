// The messages language as GNU gettext chooses it, from the locale's names
// alone: the program's catalogues are German and English.
#include "os/locale.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tw::os {
namespace {

constexpr std::array<std::string_view, 2> kCatalogues{"en", "de"};

TEST(MessagesLanguage, IsChosenAsGettextChoosesIt) {
  static const struct {
    const char* what;
    LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the system's default
    std::string_view catalogue;
  } cases[] = {
      {"nothing set: the C locale", {}, ""},
      {"LANG", {"", "", "", "de_DE.UTF-8", ""}, "de"},
      {"LANG without a codeset", {"", "", "", "de_CH", ""}, "de"},
      {"LANG with a modifier", {"", "", "", "de_DE@euro", ""}, "de"},
      {"LANG of the language alone", {"", "", "", "de", ""}, "de"},
      {"LANG of English", {"", "", "", "en_US.UTF-8", ""}, "en"},
      {"LANG of a language without a catalogue", {"", "", "", "fr_FR.UTF-8", ""}, ""},
      {"LANG=C.UTF-8 is no German", {"", "", "", "C.UTF-8", ""}, ""},
      {"LC_MESSAGES before LANG", {"", "", "de_AT.UTF-8", "en_US.UTF-8", ""}, "de"},
      {"LC_ALL before LC_MESSAGES", {"", "en_GB.UTF-8", "de_AT.UTF-8", "de_DE.UTF-8", ""}, "en"},
      {"LC_ALL=C before LANG", {"", "C", "", "de_DE.UTF-8", ""}, ""},
      {"an empty LC_ALL gives way to LC_MESSAGES", {"", "", "de_DE.UTF-8", "C", ""}, "de"},
      // LANGUAGE comes first, as a list, unless the locale is C or POSIX.
      {"LANGUAGE first", {"de:en", "", "", "en_US.UTF-8", ""}, "de"},
      {"LANGUAGE in its order", {"en:de", "", "", "de_DE.UTF-8", ""}, "en"},
      {"LANGUAGE skips a language without a catalogue", {"fr:de", "", "", "en_US.UTF-8", ""}, "de"},
      {"LANGUAGE with territories", {"fr_FR:de_AT", "", "", "en_US.UTF-8", ""}, "de"},
      {"LANGUAGE with empty entries", {"::de", "", "", "en_US.UTF-8", ""}, "de"},
      {"LANGUAGE, but none with a catalogue: not LANG", {"fr:it", "", "", "de_DE.UTF-8", ""}, ""},
      {"LANGUAGE ending the search with C", {"C:de", "", "", "de_DE.UTF-8", ""}, ""},
      {"LANGUAGE ignored under LC_ALL=C", {"de", "C", "", "de_DE.UTF-8", ""}, ""},
      {"LANGUAGE ignored under LANG=POSIX", {"de", "", "", "POSIX", ""}, ""},
      {"LANGUAGE ignored with nothing else set", {"de", "", "", "", ""}, ""},
      {"LANGUAGE counts under C.UTF-8", {"de", "", "", "C.UTF-8", ""}, "de"},
      // Names are taken as they are written.
      {"letter case counts", {"", "", "", "DE_DE.UTF-8", ""}, ""},
      {"a language that begins like German", {"", "", "", "dex_DE", ""}, ""},
      // Windows: the user's UI language where no variable names a locale.
      {"the system's default", {"", "", "", "", "de_AT"}, "de"},
      {"the system's default in English", {"", "", "", "", "en_US"}, "en"},
      {"a variable before the system's default", {"", "", "", "en_US.UTF-8", "de_DE"}, "en"},
      {"LANG=C before the system's default", {"", "", "", "C", "de_DE"}, ""},
      {"LANGUAGE over the system's default", {"de", "", "", "", "en_US"}, "de"},
  };
  for (const auto& c : cases) EXPECT_EQ(messagesCatalogue(c.settings, kCatalogues), c.catalogue) << c.what;
}

// A catalogue of a territory or a modifier is found before the language's,
// as gettext looks for the most specific name first, the modifier kept
// longest.
TEST(MessagesLanguage, TheMostSpecificCatalogueComesFirst) {
  constexpr std::array<std::string_view, 3> catalogues{"de", "de_CH", "de@euro"};
  EXPECT_EQ(messagesCatalogue({"", "", "", "de_CH.UTF-8", ""}, catalogues), "de_CH");
  EXPECT_EQ(messagesCatalogue({"", "", "", "de_AT.UTF-8", ""}, catalogues), "de");
  EXPECT_EQ(messagesCatalogue({"", "", "", "de_AT@euro", ""}, catalogues), "de@euro");
  EXPECT_EQ(messagesCatalogue({"", "", "", "de_CH@euro", ""}, catalogues), "de@euro");
}

}  // namespace
}  // namespace tw::os
