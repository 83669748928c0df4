// The run from its banner to its summary line.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace tw {

inline constexpr std::string_view kBannerTitle = "TYPWACHT - Pruefen ob GIF und JPG stimmen.";
inline constexpr std::string_view kBannerVersion = kSystemVersionLine;
inline constexpr std::string_view kBannerWebPage = "Anleitung und Hinweise: man typwacht";

// Banner, listing collection, the loop over the combined listing and the
// summary. Ends in FailureStop or Interruption when a step fails or Ctrl-C
// was pressed; every file of the run is closed by the time either leaves.
void runSequence(Platform& platform);

// The whole program on `platform`: runSequence, and after a stop the
// failure report or "*Unterbrochen*" and the end after a stop. Returns the
// exit status, which is 0 in every case.
int runProgram(Platform& platform);

}  // namespace tw
