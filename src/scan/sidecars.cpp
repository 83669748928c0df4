/*
 * Works out sidecar names from picture names by string work alone. A picture's name is split once
 * into base and number, and one builder puts the Takeout forms together from these parts. Listing,
 * renaming and counting share both, so they agree on every name. The count recomputes the names on
 * removal, so a picture must be removed under the name it was added with.
 */
#include "scan/sidecars.h"

#include <optional>

#include "core/ascii_case.h"
#include "os/utf8.h"

namespace tw::scan {

namespace {

// Takeout keeps a sidecar's name within 51 characters: 46, then ".json".
constexpr std::size_t kTakeoutCut = 46;
constexpr std::string_view kSupplemental = ".supplemental-metadata";
constexpr std::string_view kEndings[] = {"xmp", "json", "aae"};

// The first `count` characters of `text` (a byte that begins no character
// counts as one).
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const std::size_t length = os::decodeUtf8(text.substr(at), os::Surrogates::kAllowed).length;
    // A zero length would use up the count without moving on, and cut the name too early.
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

// A picture's name as Takeout names its sidecars after it: NAME(n).EXT as
// B = NAME.EXT and its number "(n)".
struct TakeoutParts {
  std::string base;
  std::string number;
  bool edited = false;
};

std::optional<TakeoutParts> takeoutPartsOf(std::string_view picture) {
  const std::size_t dot = picture.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view stem = picture.substr(0, dot);
  const std::string_view extension = picture.substr(dot);
  TakeoutParts parts;
  const std::size_t open = stem.ends_with(')') ? stem.rfind('(') : std::string_view::npos;
  // At least one digit must stand between the brackets, and something before them: IMG(2).JPG
  // gives IMG.JPG and "(2)", while IMG().JPG and (2).JPG keep their brackets in the base.
  if (open != std::string_view::npos && open > 0 && open + 2 < stem.size() &&
      stem.substr(open + 1, stem.size() - open - 2).find_first_not_of("0123456789") == std::string_view::npos) {
    parts.number = stem.substr(open);
    stem = stem.substr(0, open);
  }
  // Tested once the number is off, so NAME-edited(1).EXT counts as edited too.
  parts.edited = stem.ends_with("-edited");
  parts.base = std::string(stem) + std::string(extension);
  return parts;
}

std::string takeoutName(SidecarForm form, const TakeoutParts& parts) {
  // The cut comes before the number and ".json", which stay whole: a base of 30 characters keeps
  // 16 of the suffix and ends in ".supplemental-me.json".
  const std::string cutFrom = form == SidecarForm::kSupplemental ? parts.base + std::string(kSupplemental) : parts.base;
  return std::string(firstCharacters(cutFrom, kTakeoutCut)) + parts.number + ".json";
}

}  // namespace

std::vector<TakeoutName> takeoutSidecarNames(std::string_view picture) {
  const auto parts = takeoutPartsOf(picture);
  if (!parts || parts->edited) return {};
  std::vector<TakeoutName> names{{SidecarForm::kSupplemental, takeoutName(SidecarForm::kSupplemental, *parts)}};
  std::string older = takeoutName(SidecarForm::kOlderTakeout, *parts);
  // A base of 46 characters or more gives the same name twice; listed twice, one picture would
  // count as two makers.
  if (older != names.front().name) names.push_back({SidecarForm::kOlderTakeout, std::move(older)});
  return names;
}

bool isEndingSidecar(std::string_view picture, std::string_view name) {
  // The length test comes first, as it keeps the index in range and demands an ending after the
  // dot.
  if (name.size() <= picture.size() + 1 || !name.starts_with(picture) || name[picture.size()] != '.') return false;
  const std::string_view ending = name.substr(picture.size() + 1);
  for (const std::string_view known : kEndings)
    if (equalsIgnoringCase(ending, known)) return true;
  return false;
}

std::string sidecarNameAfter(SidecarForm form, std::string_view sidecar, std::string_view from, std::string_view to) {
  // The ending keeps its spelling: A.JPG.XMP becomes A.png.XMP. `sidecar` must begin with `from`.
  if (form == SidecarForm::kEnding) return std::string(to) + std::string(sidecar.substr(from.size()));
  const auto parts = takeoutPartsOf(to);
  return parts ? takeoutName(form, *parts) : std::string(sidecar);
}

void TakeoutNameCount::add(std::string_view picture) {
  for (const TakeoutName& made : takeoutSidecarNames(picture)) ++counts_[made.name];
}

void TakeoutNameCount::remove(std::string_view picture) {
  for (const TakeoutName& made : takeoutSidecarNames(picture)) {
    const auto found = counts_.find(made.name);
    // Names at zero are erased, so a stored count is at least one and cannot wrap below zero.
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }
}

std::size_t TakeoutNameCount::makers(const std::string& sidecar) const {
  const auto found = counts_.find(sidecar);
  return found == counts_.end() ? 0 : found->second;
}

}  // namespace tw::scan
