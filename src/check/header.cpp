/*
 * Matches the fixed signatures at two offsets of a picture's header, counting each hit in the
 * tally.
 */
#include "check/header.h"

namespace tw {

std::string_view typeText(DetectedType type) {
  switch (type) {
    case DetectedType::kGif: return "GIF";
    case DetectedType::kJpg: return "JPG";
    case DetectedType::kUnknown: break;
  }
  return "???";
}

DetectedType classifyHeader(const HeaderBytes& header, RunTally& tally) {
  const std::string_view bytes(header.data(), header.size());
  DetectedType type = DetectedType::kUnknown;
  if (bytes.substr(0, 3) == "GIF") {
    type = DetectedType::kGif;
    ++tally.gifCount;
  }
  // Offset 6 plus four ends exactly at the tenth byte, the last one HeaderBytes holds.
  if (bytes.substr(6, 4) == "JFIF") {
    type = DetectedType::kJpg;
    ++tally.jpgCount;
  }
  return type;
}

}  // namespace tw
