// The progress of a long check at a terminal: a line on standard error
// that says how far the check has come, drawn once the check has taken
// about a second, redrawn now and then, and erased before each report line
// that goes to the same terminal and at the end. The time comes through a
// seam, so that tests need not sleep.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scan/report.h"

namespace tw::scan {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  // `write` puts bytes on the terminal; `now` tells the time.
  Progress(std::function<void(std::string_view)> write, std::function<Clock::time_point()> now);

  // After each row: draws the line when the check has run for kAfter and
  // the last drawing is kEvery old.
  void update(const Tally& tally);
  // Takes the line away, if it stands.
  void erase();

  static constexpr std::chrono::milliseconds kAfter{1000};
  static constexpr std::chrono::milliseconds kEvery{200};

 private:
  std::function<void(std::string_view)> write_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point drawn_at_;
  std::size_t shown_ = 0;  // the characters of the line that stands; 0: none
};

// The line's text: what was checked and done so far.
std::string progressText(const Tally& tally);

// A sink that erases the progress before each write: the report's sink
// when it goes to the same terminal.
std::unique_ptr<Sink> makeErasingSink(Sink& sink, Progress& progress);

}  // namespace tw::scan
