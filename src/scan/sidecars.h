// Sidecars: the files that belong to a picture by their names, and the
// names they take when it is renamed. Pure code, no file access.
//
// Two ways of naming one:
// - by ending: the picture's full name, a dot and xmp, json or aae in any
//   letter case (IMG_0001.JPG.xmp, as photo tools and exports keep them);
// - as Google Takeout does: for a picture NAME(n).EXT, or NAME.EXT without
//   (n), let B be NAME.EXT; its sidecar is B + ".supplemental-metadata" cut
//   to its first 46 characters, then "(n)" if any, then ".json"; and, in
//   older exports, B cut to its first 46 characters, then "(n)" if any,
//   then ".json". NAME-edited.EXT, the edited copy Takeout puts beside
//   NAME.EXT, has none of its own: those are its original's.
// A sidecar's new name comes from the same rule applied to the picture's
// new name; where that gives the old name, nothing moves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::scan {

enum class SidecarForm { kEnding, kSupplemental, kOlderTakeout };

// The names of `picture`'s sidecars in Takeout's two forms, each once (one
// when both forms give the same name; none for NAME-edited.EXT).
struct TakeoutName {
  SidecarForm form;
  std::string name;
};
std::vector<TakeoutName> takeoutSidecarNames(std::string_view picture);

// True when `name` is a sidecar of `picture` by its ending.
bool isEndingSidecar(std::string_view picture, std::string_view name);

// The name the sidecar `sidecar` of the picture `from`, of the form `form`,
// takes when the picture is renamed to `to`.
std::string sidecarNameAfter(SidecarForm form, std::string_view sidecar, std::string_view from, std::string_view to);

// How many pictures of a folder would make each Takeout sidecar name, so
// that a name two pictures make (their names alike in their first 46
// characters) goes with neither.
class TakeoutNameCount {
 public:
  void add(std::string_view picture);
  void remove(std::string_view picture);
  // The pictures that make `sidecar`.
  std::size_t makers(const std::string& sidecar) const;

 private:
  std::unordered_map<std::string, std::size_t> counts_;
};

}  // namespace tw::scan
