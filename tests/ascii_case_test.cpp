/*
 * Checks that comparing, upper-casing and lower-casing touch A to Z and a to z alone, leaving
 * UTF-8 bytes as they are.
 */
#include "core/ascii_case.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(AsciiCase, FoldingTouchesOnlyAsciiLetters) {
  // '@' and '`' differ by 0x20 just as 'A' and 'a' do, so folding on that bit alone fails here.
  static const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"urlaub.jpg", "URLAUB.JPG", true},
      {"MiXeD", "mIxEd", true},
      {"\xc3\xa4", "\xc3\x84", false},
      {"a", "a ", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(upperAscii("abc\xe4z{}"), "ABC\xe4Z{}");
}

TEST(AsciiCase, LowerCaseChangesOnlyAToZ) { EXPECT_EQ(lowerAscii("AZaz@[`{\xC4\xE4?09"), "azaz@[`{\xC4\xE4?09"); }

}  // namespace
}  // namespace tw
