// The summary line that closes a run, and the printed form of its counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_tally.h"
#include "platform/platform.h"

namespace tw {

// A sign position (a space), then the digits up to 9,999,999; from
// 10,000,000 on seven significant digits rounded half up, trailing zeros
// dropped, and a two-digit exponent: " 1E+07", " 1.234568E+07".
std::string numberText(std::uint64_t n);

// Prints "<total> Dateien ", the GIF and JPEG part and the corrected part,
// each as one text for the fit rule, and ends the line; then deletes the
// combined listing. A refused deletion stops the run after the line has been
// printed and ended: no such file 53, a refusal (read-only) 75.
void printSummary(Platform& platform, const RunTally& tally);

}  // namespace tw
