// The names of sidecars: which files belong to a picture by their names,
// in the forms photo tools and Google Takeout write, and the names they
// take when the picture is renamed.
#include "scan/sidecars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::scan {
namespace {

// A name of `length` characters: "Screenshot_" and then x's, then `tail`.
std::string longName(std::size_t length, const std::string& tail) {
  std::string name = "Screenshot_";
  name.resize(length - tail.size(), 'x');
  return name + tail;
}

std::vector<std::string> names(const std::vector<TakeoutName>& made) {
  std::vector<std::string> result;
  for (const TakeoutName& name : made) result.push_back(name.name);
  return result;
}

TEST(Sidecars, TakeoutNamesAPicturesSidecarsCutTo46Characters) {
  const std::string b44 = longName(44, ".jpg");
  std::string umlauts;
  for (int i = 0; i < 44; ++i) umlauts += "\xC3\x84";  // Ä: two bytes, one character
  static const struct {
    std::string picture;
    std::vector<std::string> sidecars;
  } cases[] = {
      {"IMG_1234.jpg", {"IMG_1234.jpg.supplemental-metadata.json", "IMG_1234.jpg.json"}},
      {"IMG_1234(1).jpg", {"IMG_1234.jpg.supplemental-metadata(1).json", "IMG_1234.jpg(1).json"}},
      {"IMG_1234(12).HEIC", {"IMG_1234.HEIC.supplemental-metadata(12).json", "IMG_1234.HEIC(12).json"}},
      // B of 44 characters: ".supplemental-metadata" keeps ".s" of it.
      {b44, {b44 + ".s.json", b44 + ".json"}},
      {longName(44, "(2).jpg"), {longName(41, ".jpg") + ".supp(2).json", longName(41, ".jpg") + "(2).json"}},
      // B of 50 characters: both forms cut it alike, to one name.
      {longName(50, ".jpg"), {longName(46, "") + ".json"}},
      {umlauts + ".jpeg", {umlauts + ".j.json"}},
      // The edited copy has none of its own; no number without digits or a name.
      {"IMG_1234-edited.jpg", {}},
      {"IMG_1234-edited(1).jpg", {}},
      {"(1).jpg", {"(1).jpg.supplemental-metadata.json", "(1).jpg.json"}},
      {"IMG(a).jpg", {"IMG(a).jpg.supplemental-metadata.json", "IMG(a).jpg.json"}},
      {"IMG().jpg", {"IMG().jpg.supplemental-metadata.json", "IMG().jpg.json"}},
      {"ohne_endung", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(takeoutSidecarNames(c.picture)), c.sidecars) << c.picture;
}

TEST(Sidecars, ANewNameByTheSameRuleOrTheOldOneWhereTheRuleHidesTheChange) {
  const std::string b44 = longName(44, ".jpg");
  const std::string b45 = longName(45, ".webp");
  static const struct {
    SidecarForm form;
    std::string sidecar, from, to, after;
  } cases[] = {
      {SidecarForm::kEnding, "IMG_0001.JPG.xmp", "IMG_0001.JPG", "IMG_0001.PNG", "IMG_0001.PNG.xmp"},
      {SidecarForm::kEnding, "IMG_0001.JPG.AAE", "IMG_0001.JPG", "IMG_0001.PNG", "IMG_0001.PNG.AAE"},
      {SidecarForm::kSupplemental, "IMG_1234.jpg.supplemental-metadata.json", "IMG_1234.jpg", "IMG_1234.png",
       "IMG_1234.png.supplemental-metadata.json"},
      {SidecarForm::kSupplemental, "IMG_1234.jpg.supplemental-metadata(1).json", "IMG_1234(1).jpg",
       "IMG_1234(1).png", "IMG_1234.png.supplemental-metadata(1).json"},
      {SidecarForm::kOlderTakeout, "IMG_1234.jpg(1).json", "IMG_1234(1).jpg", "IMG_1234(1).png",
       "IMG_1234.png(1).json"},
      {SidecarForm::kSupplemental, b44 + ".s.json", b44, b45, b45.substr(0, 45) + "..json"},
      {SidecarForm::kOlderTakeout, longName(46, "") + ".json", longName(50, ".jpg"), longName(50, ".png"),
       longName(46, "") + ".json"},
  };
  for (const auto& c : cases) EXPECT_EQ(sidecarNameAfter(c.form, c.sidecar, c.from, c.to), c.after) << c.sidecar;
}

TEST(Sidecars, ByEndingTheFullNameADotAndAKnownEndingInAnyCase) {
  EXPECT_TRUE(isEndingSidecar("IMG_0001.JPG", "IMG_0001.JPG.xmp"));
  EXPECT_TRUE(isEndingSidecar("IMG_0001.JPG", "IMG_0001.JPG.JSON"));
  EXPECT_TRUE(isEndingSidecar("IMG_0001.JPG", "IMG_0001.JPG.Aae"));
  for (const char* other : {"IMG_0001.JPGX.xmp", "IMG_0001.JPG.", "IMG_0001.JPG.xml", "IMG_0001.JPG.xmp.bak",
                            "IMG_0001.JPG", "img_0001.JPG.xmp"})
    EXPECT_FALSE(isEndingSidecar("IMG_0001.JPG", other)) << other;
}

TEST(Sidecars, ANameTwoPicturesMakeIsCountedForBoth) {
  TakeoutNameCount count;
  const std::string a = longName(52, "a.jpg");
  const std::string b = longName(52, "b.jpg");
  count.add(a);
  count.add(b);
  count.add("IMG_1234.jpg");
  const std::string shared = longName(46, "") + ".json";
  EXPECT_EQ(count.makers(shared), 2u);
  EXPECT_EQ(count.makers("IMG_1234.jpg.supplemental-metadata.json"), 1u);
  count.remove(b);
  EXPECT_EQ(count.makers(shared), 1u);
  EXPECT_EQ(count.makers("nobody.json"), 0u);
}

}  // namespace
}  // namespace tw::scan
