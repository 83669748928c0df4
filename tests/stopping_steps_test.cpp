// The platform answers and never stops the run; the stopping steps turn its
// answers into the failure stop at their position tokens.
#include "listing/stopping_steps.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "core/failure.h"
#include "fakes.h"

namespace tw {
namespace {

using testing::FakeCommandRunner;
using testing::FakeTerminal;

// Equality takes both the code and the token, and it also serves the std::optional<Stop> values
// the tests compare, where std::nullopt stands for a step that ran through.
struct Stop {
  FailureCode code;
  std::string token;
  friend bool operator==(const Stop&, const Stop&) = default;
};

// Turns a stop into a value that can be compared. Only FailureStop is caught, so another
// exception, such as std::bad_alloc, leaves the step and fails the test instead of passing for a
// stop.
template <typename Step>
std::optional<Stop> stopOf(Step&& step) {
  try {
    step();
  } catch (const FailureStop& stop) {
    return Stop{stop.code(), positionToken(stop.where())};
  }
  return std::nullopt;
}

// The length decides before the runner's answer does: 4 + 120 = 124 characters still run, 125 stop
// at 0007:0001 whatever answer is set. At a length that fits, kNoMemory stops at 0007:0002 and the
// other failures at 0007:0003, even kNameTooLong, so that answer alone does not lead to 0007:0001.
TEST(StoppingSteps, ACommandTheInterpreterCannotRunStopsAtItsOwnToken) {
  const std::string longest = "ren " + std::string(120, 'a');
  static const struct {
    const char* what;
    std::size_t extra;  // characters beyond 124
    FileError answer;
    std::optional<Stop> stop;
  } cases[] = {
      {"ran", 0, FileError::kNone, std::nullopt},
      {"too long", 1, FileError::kNone, Stop{FailureCode::kIllegalFunctionCall, "0007:0001"}},
      {"too long, whatever the start would say", 5, FileError::kNoMemory,
       Stop{FailureCode::kIllegalFunctionCall, "0007:0001"}},
      {"no memory", 0, FileError::kNoMemory, Stop{FailureCode::kOutOfMemory, "0007:0002"}},
      {"not found", 0, FileError::kNotFound, Stop{FailureCode::kIllegalFunctionCall, "0007:0003"}},
      {"relative interpreter", 0, FileError::kAccessRefused, Stop{FailureCode::kIllegalFunctionCall, "0007:0003"}},
      {"a text the interpreter cannot take", 0, FileError::kNameTooLong,
       Stop{FailureCode::kIllegalFunctionCall, "0007:0003"}},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal;
    Console console{terminal};
    FakeCommandRunner commands{console};
    commands.answer = c.answer;
    const std::string text = longest + std::string(c.extra, 'a');
    EXPECT_EQ(stopOf([&] { runCommandOrStop(commands, text); }), c.stop) << c.what;
    // A command that fits is recorded even when its answer is a failure; one that is too long is
    // not recorded.
    EXPECT_EQ(commands.commands.size(), c.extra == 0 ? 1u : 0u) << c.what;
  }
}

TEST(StoppingSteps, TheRunnerAnswersAndNeverStops) {
  FakeTerminal terminal;
  Console console{terminal};
  FakeCommandRunner commands{console};
  EXPECT_EQ(commands.run("ren " + std::string(121, 'a')), FileError::kNameTooLong);
  EXPECT_TRUE(commands.commands.empty());
  // The exception arises inside the run and must come out as an answer. The hook is cleared
  // afterwards, or it would throw again before the preset kOther could be seen.
  commands.onRun = [](std::string_view) { throw std::bad_alloc(); };
  EXPECT_EQ(commands.run("dir"), FileError::kNoMemory);
  commands.onRun = nullptr;
  commands.answer = FileError::kOther;
  EXPECT_EQ(commands.run("dir"), FileError::kOther);
}

// A folder every operation of which runs out of memory.
class ShortFolder : public Folder {
 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view, OpenMode, std::string_view) override {
    throw std::bad_alloc();
  }
  FileError doCreateEmpty(std::string_view) override { throw std::bad_alloc(); }
  FileError doRemove(std::string_view) override { throw std::bad_alloc(); }
  FileError doRemoveExamined(std::string_view, os::Examined) override { throw std::bad_alloc(); }
  void doFreezeNames() override { throw std::bad_alloc(); }
};

class ShortHandOver : public InterpreterHandOver {
 protected:
  bool doHandOver(std::string_view, std::string_view, FileId) override { throw std::bad_alloc(); }
};

// The tests call the public operations while the overridden hooks throw, so std::bad_alloc has to
// become kNoMemory between the two.
TEST(StoppingSteps, EveryFolderOperationAnswersAShortageAsNoMemory) {
  ShortFolder folder;
  EXPECT_EQ(folder.open("a.jpg", OpenMode::kReadOnly).error, FileError::kNoMemory);
  EXPECT_EQ(folder.createEmpty("a.jpg"), FileError::kNoMemory);
  EXPECT_EQ(folder.remove("a.jpg"), FileError::kNoMemory);
  EXPECT_EQ(folder.removeExamined("a.jpg", os::Examined()), FileError::kNoMemory);
  EXPECT_EQ(folder.freezeNames(), FileError::kNoMemory);
  ShortHandOver handOver;
  EXPECT_EQ(handOver.handOver("a.jpg", "A.JPG", os::Examined()).error, FileError::kNoMemory);
  // Here the same shortage becomes a stop, at the place the caller passes: Place{0x0002, 0x0001}
  // reads as 0002:0001.
  EXPECT_EQ(stopOf([&] { deleteOrStop(folder, "tw-gif.txt", Place{0x0002, 0x0001}); }),
            (Stop{FailureCode::kOutOfMemory, "0002:0001"}));
}

}  // namespace
}  // namespace tw
