// Names as the extended check takes them apart, gives them and shows them.
#include "scan/names.h"
#include "scan/folder_entries.h"
#include "scan/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <random>
#include <string>
#include <vector>

namespace tw::scan {
namespace {

TEST(ScanNames, TheExtensionIsAfterTheLastDotWhenSomethingStandsBeforeIt) {
  EXPECT_EQ(extensionOf("IMG_0001.JPG"), "JPG");
  EXPECT_EQ(extensionOf("Urlaub am Meer.jpg"), "jpg");
  EXPECT_EQ(extensionOf("archiv.tar.gz"), "gz");
  EXPECT_EQ(extensionOf("x."), "");
  EXPECT_EQ(extensionOf("._IMG_0001.JPG"), "JPG");
  EXPECT_EQ(extensionOf(".jpg"), std::nullopt);
  EXPECT_EQ(extensionOf("README"), std::nullopt);
}

TEST(ScanNames, ARenameKeepsTheNameAndTheCaseRuleOfTheOldExtension) {
  static const struct {
    const char* name;
    PictureType type;
    const char* renamed;
  } cases[] = {
      {"IMG_0001.JPG", PictureType::kPng, "IMG_0001.PNG"},
      {"Urlaub am Meer.jpg", PictureType::kGif, "Urlaub am Meer.gif"},
      {"x.Jpg", PictureType::kGif, "x.gif"},
      {"x.jPG", PictureType::kGif, "x.gif"},
      {"IMG_1234.HEIC", PictureType::kJpeg, "IMG_1234.JPG"},
      {"bild.png", PictureType::kHeif, "bild.heic"},
      {"BILD.PNG", PictureType::kJxl, "BILD.JXL"},
      {"a.b.c.webp", PictureType::kAvif, "a.b.c.avif"},
      // Bytes of the rest stay as they are, UTF-8 or not.
      {"Gr\xC3\xBC\xC3\x9F" "e.TIF", PictureType::kBmp, "Gr\xC3\xBC\xC3\x9F" "e.BMP"},
      {"\xFF\x01.gif", PictureType::kTiff, "\xFF\x01.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(renamedName(c.name, c.type), c.renamed) << c.name;
}

TEST(ScanNames, UnsafeNamesAreShownQuotedWithEscapesAndNeverRaw) {
  static const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Urlaub am Meer.jpg", "Urlaub am Meer.jpg"},
      {"Gr\xC3\xBC\xC3\x9F" "e.jpg", "Gr\xC3\xBC\xC3\x9F" "e.jpg"},
      {"it's.jpg", "it's.jpg"},  // nothing unsafe: as it is
      {"a\nb.jpg", "$'a\\nb.jpg'"},
      {"\x1B[31mrot.jpg", "$'\\e[31mrot.jpg'"},
      {"tab\there\r.jpg", "$'tab\\there\\r.jpg'"},
      {"\a\b\v\f", "$'\\a\\b\\v\\f'"},
      {std::string("nul\0.jpg", 8), "$'nul\\x00.jpg'"},
      {"del\x7F.jpg", "$'del\\x7F.jpg'"},
      {"c1\xC2\x9B" "31m.jpg", "$'c1\\xC2\\x9B31m.jpg'"},
      {"lat\xE9.jpg", "$'lat\\xE9.jpg'"},
      // An unpaired surrogate of a Windows name, as the Win32 folder gives it
      // (WTF-8): no valid UTF-8 either.
      {"s\xED\xA0\x80.jpg", "$'s\\xED\\xA0\\x80.jpg'"},
      {"it's\n", "$'it\\'s\\n'"},
      {"back\\slash\n", "$'back\\\\slash\\n'"},
      {"\xC3\xBC\n\xC3", "$'\xC3\xBC\\n\\xC3'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needsQuoting(c.name), c.shown != c.name) << c.shown;
    const std::string shown = shownName(c.name, os::Quoting::kPosixShell);
    EXPECT_EQ(shown, c.shown);
    // Whatever the name, what is shown is printable UTF-8.
    EXPECT_FALSE(needsQuoting(shown)) << shown;
  }
}

// On Windows, a form PowerShell reads: a "..." string with its escapes.
TEST(ScanNames, OnWindowsNamesAreShownAsPowerShellReadsThem) {
  static const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Urlaub am Meer.jpg", "Urlaub am Meer.jpg"},
      {"a\nb.jpg", "\"a`nb.jpg\""},
      {"\x1B[31m$HOME`\".jpg\t", "\"`e[31m`$HOME```\".jpg`t\""},
      {std::string("nul\0\x01\x7F\xC2\x9B", 8), "\"nul`0`u{1}`u{7F}`u{9B}\""},
      {"C:\\Bilder\\a\r", "\"C:\\Bilder\\a`r\""},  // backslashes as they are
      {"\xE2\x80\x9E" "Zitat\xE2\x80\x9C\n", "\"`u{201E}Zitat`u{201C}`n\""},
      {"s\xED\xA0\x80.jpg", "\"s`u{D800}.jpg\""},  // an unpaired surrogate (WTF-8)
      {"lat\xE9\n", "\"lat`u{FFFD}`n\""},
  };
  for (const auto& c : cases) {
    const std::string shown = shownName(c.name, os::Quoting::kPowerShell);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(needsQuoting(shown)) << shown;
  }
}

TEST(ScanNames, Base64) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
  EXPECT_EQ(base64("./lat\xE9.jpg"), "Li9sYXTpLmpwZw==");
  EXPECT_EQ(base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

// The order of the report and of the renames: bytewise, as std::string
// compares, whatever the names share at their start or hold above 0x7F.
TEST(ScanNames, EntriesAreSortedBytewiseByTheirWholeName) {
  std::vector<std::string> names = {
      "b", "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgh.jpg", "abcdefghijklmno", "abcdefghijklmnop",
      "abcdefghijklmnopq", "abcdefghijklmnop.jpg", "abcdefghijklmnoq", "urlaub-am-meer-0000002.jpg",
      "urlaub-am-meer-0000001.jpg", "urlaub-am-meer-00000010.jpg", "urlaub-am-meer-0000001.jpg.xmp",
      "\xC3\xA4rger.jpg", "\xFF", "\x7F", "Z", "foto 0000001.gif", "foto-0000001.gif", "a\x80", "a\x7F"};
  // And many that share their first 16 bytes and differ after them, in
  // length or in one byte.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string name = "sammlung-urlaub-";
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) name += static_cast<char>("0a\x80\xFF"[random() % 4]);
    // A folder holds each name once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::vector<RealEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(RealEntry{names[i], i % 2 == 0 ? EntryKind::kFile : EntryKind::kLink});
  std::vector<RealEntry> expected = entries;
  std::sort(expected.begin(), expected.end(),
                   [](const RealEntry& a, const RealEntry& b) { return a.name < b.name; });
  sortByName(entries);
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name) << "at " << i;
  }
  // Each entry keeps its kind.
  for (const RealEntry& entry : entries) {
    const auto at = std::find(names.begin(), names.end(), entry.name);
    EXPECT_EQ(entry.kind, (at - names.begin()) % 2 == 0 ? EntryKind::kFile : EntryKind::kLink) << entry.name;
  }
  std::vector<RealEntry> none;
  sortByName(none);
  EXPECT_TRUE(none.empty());
}

// The radix order is std::string's order on names as folders hold them:
// random bytes (no zero byte), long shared prefixes of camera and download
// names, names that are prefixes of others, groups of many alike and
// single ones, each run with a seed of its own (told on a failure).
TEST(ScanNames, TheRadixOrderIsTheBytewiseOrderOfRandomNames) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string prefixes[] = {"", "IMG_", "IMG_20240", "urlaub am meer ", "DSC0", "\xC3\xA4", "\xFF\xFE\x80",
                                  "sammlung-urlaub-2024-sommer-strand-"};
  for (const std::size_t count : {0, 1, 2, 23, 24, 25, 300, 5000}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<std::string> names;
    while (names.size() < count) {
      std::string name = prefixes[pick(std::size(prefixes))];
      const std::size_t length = pick(4) == 0 ? pick(40) : pick(6);
      for (std::size_t k = 0; k < length; ++k) {
        // Mostly a few bytes, so that names share much; now and then any.
        const unsigned byte = pick(3) == 0 ? 1 + pick(255) : "0123.ab\x80\xFF"[pick(9)];
        name += static_cast<char>(byte);
      }
      names.push_back(name);
      // A name that is a prefix of another.
      if (pick(8) == 0 && !name.empty()) names.push_back(name.substr(0, pick(name.size())));
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());

    std::vector<std::uint32_t> order(names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    sortNames(std::span<std::uint32_t>(order), [&](std::uint32_t i) { return std::string_view(names[i]); });
    std::vector<std::string> sorted;
    for (const std::uint32_t i : order) sorted.push_back(names[i]);
    EXPECT_EQ(sorted, expected);

    // The same order in a folder's store of entries, which keeps each
    // entry's kind and note in place.
    FolderEntries entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const FolderEntries::Ref ref = entries.add(names[i], i % 3 == 0 ? EntryKind::kFolder : EntryKind::kFile);
      const std::uint32_t note = static_cast<std::uint32_t>(i);
      std::memcpy(entries.note(ref), &note, sizeof note);
    }
    entries.sortByName();
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t place = 0; place < entries.size(); ++place) {
      const FolderEntries::Ref ref = entries.at(place);
      EXPECT_EQ(entries.name(ref), expected[place]) << "at " << place;
      std::uint32_t note = 0;
      std::memcpy(&note, entries.note(ref), sizeof note);
      EXPECT_EQ(names[note], entries.name(ref));
      EXPECT_EQ(entries.kind(ref), note % 3 == 0 ? EntryKind::kFolder : EntryKind::kFile);
    }
    // Found again by name, in that order.
    for (const std::string& name : names) {
      const std::size_t place = entries.find(name);
      ASSERT_NE(place, FolderEntries::npos) << name;
      EXPECT_EQ(entries.name(entries.at(place)), name);
    }
    EXPECT_EQ(entries.lowerBound(std::string(300, '\xFF')), entries.size());
  }
}

}  // namespace
}  // namespace tw::scan
