// The program's texts as the tests expect them, where more than one test
// file needs the same one.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "run/run_sequence.h"

namespace tw::testing {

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
