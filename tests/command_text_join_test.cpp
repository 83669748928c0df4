#include "command/text_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::command {
namespace {

// Each case joined as COPY reads it: the sources in pieces of every size,
// a source no longer read once it has met its mark.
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
      {{"lang\r\nlang\r\n\x1A"
        "danach\x1A",
        "zwei\r\n"},
       "lang\r\nlang\r\nzwei\r\n\x1A"},
  };
  for (const auto& c : cases) {
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
      TextJoin join;
      std::string joined;
      for (const std::string& source : c.sources) {
        join.startSource();
        for (std::size_t at = 0; at < source.size() && !join.sourceEnded(); at += pieceSize)
          joined += join.take(std::string_view(source).substr(at, pieceSize));
      }
      joined += TextJoin::end();
      EXPECT_EQ(joined, c.expected) << ::testing::PrintToString(c.sources) << " in pieces of " << pieceSize;
    }
  }
}

}  // namespace
}  // namespace tw::command
