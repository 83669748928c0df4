/*
 * Builds the closing line of a run from its tally and then removes the combined listing. The
 * counts go through numberText, which puts a space in front and changes to an exponent form above
 * seven digits. The two steps of printSummary can each stop the run, at a place of their own.
 */
#include "run/summary.h"

#include "core/failure.h"
#include "core/positions.h"
#include "listing/listing_collection.h"
#include "listing/stopping_steps.h"

namespace tw {
namespace {

constexpr std::uint64_t kLargestPlain = 9'999'999;
constexpr std::size_t kSignificantDigits = 7;
constexpr Place kListingDeleteRefused = placeOf(Position::kSummaryListingDeleteRefused);
constexpr Place kTextNoMemory = placeOf(Position::kSummaryTextNoMemory);

// Needs at least eight digits, because digits[7] decides the rounding; numberText calls it only
// above 9,999,999. For 12345678 it keeps 1234567, the 8 rounds that up to 1234568, and exponent 7
// gives 1.234568E+07.
std::string exponentForm(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  unsigned exponent = static_cast<unsigned>(digits.size() - 1);
  std::uint64_t kept = std::stoull(digits.substr(0, kSignificantDigits));
  if (digits[kSignificantDigits] >= '5') ++kept;
  // 99999999 keeps 9999999, rounds up to 10000000 and becomes 1000000 with exponent 8: the text is
  // 1E+08.
  if (kept == 10'000'000) {  // the carry added a digit
    kept /= 10;
    ++exponent;
  }
  std::string mantissa = std::to_string(kept);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string text = mantissa.substr(0, 1);
  if (mantissa.size() > 1) text += "." + mantissa.substr(1);
  text += "E+";
  if (exponent < 10) text += '0';
  text += std::to_string(exponent);
  return text;
}

// The summary line itself.
void printSummaryLine(Console& console, const RunTally& tally) {
  // The total opens the line, so its leading space is cut off; the later counts keep theirs as the
  // gap before the number.
  console.print(numberText(tally.total).substr(1) + " Dateien ");
  if (tally.gifCount > 0) {
    console.print("(GIFs:" + numberText(tally.gifCount));
    console.print(tally.jpgCount > 0 ? ", JPGs:" + numberText(tally.jpgCount) + ")" : std::string(")"));
  } else if (tally.jpgCount > 0) {
    console.print("(JPGs:" + numberText(tally.jpgCount) + ")");
  }
  if (tally.fixedCount == 0)
    console.printLine(" in Ordnung.");
  else if (tally.fixedCount == 1)
    console.printLine(", davon wurde" + numberText(tally.fixedCount) + " Datei korrigiert.");
  else
    console.printLine(", davon wurden" + numberText(tally.fixedCount) + " Dateien korrigiert.");
}

}  // namespace

std::string numberText(std::uint64_t n) { return " " + (n <= kLargestPlain ? std::to_string(n) : exponentForm(n)); }

void printSummary(Platform& platform, const RunTally& tally) {
  stopOnShortage(kTextNoMemory, [&] { printSummaryLine(platform.console, tally); });
  deleteOrStop(platform.folder, kCombinedListing, kListingDeleteRefused);
}

}  // namespace tw
