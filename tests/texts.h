// The program's texts as the tests expect them, where more than one test
// file needs the same one.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/run_sequence.h"
#include "scan/language.h"

namespace tw::testing {

// The texts the tests expect are the German ones, whatever the machine's
// locale: a test program that includes this header makes the extended
// check's texts in German, and the programs it starts speak German, as its
// environment asks for it (LANGUAGE=de under LANG=C.UTF-8, a locale every
// system has, so that no other program warns of a missing one; LC_ALL and
// LC_MESSAGES, which would come first, removed). A test of another
// language asks for it itself (InLanguage, or the environment of the
// program it starts).
inline void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);  // "" removes it
#else
  if (*value == '\0')
    unsetenv(name);
  else
    setenv(name, value, 1);
#endif
}
inline const bool kGermanTexts = [] {
  setVariable("LANGUAGE", "de");
  setVariable("LANG", "C.UTF-8");
  setVariable("LC_ALL", "");
  setVariable("LC_MESSAGES", "");
  scan::useLanguage(scan::Language::kGerman);
  return true;
}();

// The extended check's texts in `language` while it stands.
class InLanguage {
 public:
  explicit InLanguage(scan::Language language) : before_(scan::languageInUse()) { scan::useLanguage(language); }
  ~InLanguage() { scan::useLanguage(before_); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  scan::Language before_;
};

// The three banner lines and the progress line that start every run.
inline const std::string kBanner =
    std::string(kBannerTitle) + "\r\n" + std::string(kBannerVersion) + "\r\n" + std::string(kBannerWebPage) + "\r\n";
inline const std::string kProgress = "Pruefen der jpg, jpeg und gif Dateien.\r\n";

// A failure report is the message, this tail and a position token.
inline const std::string kStopTail = " in Zeile Keine Zeilennummer in Modul TYPWACHT an Adresse ";

// The key prompt after a stop or an interruption at the terminal.
inline const std::string kPrompt = "Beliebige Taste zum Fortsetzen drücken";

// "UUUU:PPPP" in upper-case hexadecimal.
inline bool isPositionToken(std::string_view text) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return text.size() == 9 && text[4] == ':' && std::all_of(text.begin(), text.begin() + 4, hex) &&
         std::all_of(text.begin() + 5, text.end(), hex);
}

}  // namespace tw::testing
