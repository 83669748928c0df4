#include "command/text_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::command {
namespace {

TEST(TextJoin, SourcesInOrderEachUpToItsMarkOneMarkAtTheEnd) {
  static const struct {
    std::vector<std::string> sources;
    std::string expected;
  } cases[] = {
      {{"a\r\n", "b\r\n", "c\r\n"}, "a\r\nb\r\nc\r\n\x1A"},
      {{"a\x1A"
        "rest",
        "b"},
       "ab\x1A"},
      {{"a\x1A", "\x1A", "c\x1A\x1A"}, "ac\x1A"},
      {{std::string("n\0ul", 4)}, std::string("n\0ul\x1A", 5)},
      {{""}, "\x1A"},
  };
  for (const auto& c : cases) {
    TextJoin join;
    for (const auto& s : c.sources) join.add(s);
    EXPECT_EQ(join.take(), c.expected) << ::testing::PrintToString(c.sources);
  }
}

}  // namespace
}  // namespace tw::command
