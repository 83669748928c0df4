/*
 * Classifies headers built in memory and compares the type found, the counters raised and each
 * type's printed text. A row's bytes become a full header, which the classifier judges while it
 * updates a tally handed in by reference.
 */
#include "check/header.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Takes its argument by value because resize changes it: short input is padded, longer input cut,
// so the copy fills the array exactly.
HeaderBytes headerOf(std::string bytes) {
  HeaderBytes header{};
  bytes.resize(header.size(), '\0');  // a short file's rest is zero bytes
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return header;
}

TEST(ClassifyHeader, JudgesBytesOneToThreeAndSevenToTen) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside a literal, where a plain literal would end at the
  // first one. With both signatures present both counters rise, but the type is kJpg.
  static const struct {
    const char* label;
    std::string bytes;
    DetectedType type;
    int gifs, jpgs;
  } cases[] = {
      {"GIF87a", "GIF87a\x01\x00\x01\x00"s, DetectedType::kGif, 1, 0},
      {"GIF89a", "GIF89a\x10\x00\x10\x00"s, DetectedType::kGif, 1, 0},
      {"text beginning GIF", "GIFT list\n", DetectedType::kGif, 1, 0},
      {"lower case gif", "gif89a\x01\x00\x01\x00"s, DetectedType::kUnknown, 0, 0},
      {"mixed case Gif", "Gif89a\x01\x00\x01\x00"s, DetectedType::kUnknown, 0, 0},
      {"JFIF JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, DetectedType::kJpg, 0, 1},
      {"Exif JPEG", "\xFF\xD8\xFF\xE1\x12\x34\x45xif"s, DetectedType::kUnknown, 0, 0},
      {"JFIF in bytes 1-4", "JFIF\x00\x10\x00\x00\x00\x00"s, DetectedType::kUnknown, 0, 0},
      {"lower case jfif", "\xFF\xD8\xFF\xE0\x00\x10jfif"s, DetectedType::kUnknown, 0, 0},
      {"3-byte GIF", "GIF", DetectedType::kGif, 1, 0},
      {"6 bytes", "\xFF\xD8\xFF\xE0\x00\x10"s, DetectedType::kUnknown, 0, 0},
      {"10 bytes ending in JFIF", "abcdefJFIF", DetectedType::kJpg, 0, 1},
      {"both signatures", "GIF89aJFIF", DetectedType::kJpg, 1, 1},
      {"empty header", "", DetectedType::kUnknown, 0, 0},
  };
  for (const auto& c : cases) {
    // Four different non-zero start values reveal a counter that is reset or mixed up with
    // another: a GIF must give 11 and 20, with total still 7 and fixedCount still 3.
    RunTally tally{7, 10, 20, 3};
    EXPECT_EQ(classifyHeader(headerOf(c.bytes), tally), c.type) << c.label;
    EXPECT_EQ(tally.gifCount, 10u + c.gifs) << c.label;
    EXPECT_EQ(tally.jpgCount, 20u + c.jpgs) << c.label;
    EXPECT_EQ(tally.total, 7u) << c.label;
    EXPECT_EQ(tally.fixedCount, 3u) << c.label;
  }
}

TEST(ClassifyHeader, NamesItsTypesInThreeUpperCaseCharacters) {
  EXPECT_EQ(typeText(DetectedType::kGif), "GIF");
  EXPECT_EQ(typeText(DetectedType::kJpg), "JPG");
  EXPECT_EQ(typeText(DetectedType::kUnknown), "???");
}

}  // namespace
}  // namespace tw
