// The first ten bytes of a picture and the kind of picture they show.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/run_tally.h"

namespace tw {

inline constexpr std::size_t kHeaderLength = 10;

// Bytes 1 to 10 of a file; positions past a short file's end hold zero bytes.
using HeaderBytes = std::array<char, kHeaderLength>;

enum class DetectedType { kGif, kJpg, kUnknown };

// "GIF", "JPG" or "???": always three upper-case characters.
std::string_view typeText(DetectedType type);

// Starts from "???"; "GIF" when bytes 1-3 are exactly "GIF" (gifCount + 1);
// then, whatever that found, "JPG" when bytes 7-10 are exactly "JFIF"
// (jpgCount + 1). A header with both ends as "JPG" and counts in both.
// Byte for byte, case-sensitive; nothing else of the header is looked at.
DetectedType classifyHeader(const HeaderBytes& header, RunTally& tally);

}  // namespace tw
