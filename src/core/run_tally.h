// The run's four counters.
#pragma once

#include <cstdint>

namespace tw {

struct RunTally {
  std::uint64_t total = 0;       // accepted listing entries, counted before each open
  std::uint64_t gifCount = 0;    // headers with "GIF" in bytes 1-3
  std::uint64_t jpgCount = 0;    // headers with "JFIF" in bytes 7-10
  std::uint64_t fixedCount = 0;  // pictures reported as wrongly labelled
};

}  // namespace tw
