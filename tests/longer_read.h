// The second read of a probe, as both back-ends of RealFolder give it: up
// to Probe::kLongHeadSize bytes from the file's start, on the same open
// file, only where the folder's rule asks, in the folders it opens too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "e2e.h"
#include "os/real_folder.h"

namespace tw::testing {

// The rule of the test: more of the files that begin with 'L'.
inline bool wantsMoreOfL(std::span<const unsigned char> head, std::uint64_t) { return !head.empty() && head[0] == 'L'; }

// `open` opens the test's folder with a rule.
inline void expectASecondReadOnlyWhereAsked(
    const TempFolder& folder, const std::function<Result<std::unique_ptr<RealFolder>>(LongerRead)>& open) {
  std::string pattern;
  for (int i = 0; pattern.size() < 5000; ++i) pattern += std::to_string(i) + ",";
  const std::string longer = "L" + pattern;
  folder.write("long.bin", longer);
  folder.write("short.bin", longer.substr(0, 100));
  folder.write("just64.bin", longer.substr(0, 64));
  folder.write("other.bin", "O" + pattern);
  fs::create_directory(folder / "sub");
  folder.write("sub/long.bin", longer);

  const auto dir = open(wantsMoreOfL);
  ASSERT_TRUE(dir.ok());
  const auto bytes = [](const Probe& probe) {
    return std::string(reinterpret_cast<const char*>(probe.bytes().data()), probe.bytes().size());
  };
  const Result<Probe> whole = dir.value->probe("long.bin");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(bytes(whole.value), longer.substr(0, Probe::kLongHeadSize));
  EXPECT_EQ(whole.value.count, Probe::kHeadSize);
  const Result<Probe> shorter = dir.value->probe("short.bin");
  EXPECT_EQ(bytes(shorter.value), longer.substr(0, 100)) << "to the end of a shorter file";
  EXPECT_TRUE(dir.value->probe("just64.bin").value.longHead.empty()) << "nothing more to read";
  const Result<Probe> other = dir.value->probe("other.bin");
  EXPECT_TRUE(other.value.longHead.empty()) << "the rule did not ask";
  EXPECT_EQ(bytes(other.value), ("O" + pattern).substr(0, Probe::kHeadSize));
  os::Examined held;
  EXPECT_EQ(dir.value->probeHolding("long.bin", held).value.longHead.size(), Probe::kLongHeadSize);
  const auto sub = dir.value->openFolder("sub");
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(bytes(sub.value->probe("long.bin").value), longer.substr(0, Probe::kLongHeadSize)) << "a subfolder's rule";

  const auto without = open(nullptr);
  ASSERT_TRUE(without.ok());
  EXPECT_TRUE(without.value->probe("long.bin").value.longHead.empty()) << "no rule, no second read";
}

}  // namespace tw::testing
