/*
 * Runs collectListing on fakes and checks the commands sent, the console text, the deletions and
 * the failure code at each stop. A test builds a Rig, sets a name to skip or write read-only, or
 * the runner's answer, then calls collectListing itself or through collectUntilStop when a stop is
 * due. The Rig's hook turns each command into a file in the fake folder, and the deletions that
 * follow find or miss those files.
 */
#include "listing/listing_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "fakes.h"

namespace tw {
namespace {

using testing::FakeCommandRunner;
using testing::FakeFolder;
using testing::FakeTerminal;
using Texts = std::vector<std::string>;

// The names are crossed, and the tests hold to that: the *.jpg listing goes to tw-gif.txt and the
// *.gif listing to tw-jpg.txt, so the copy joins jpg, gif, jpeg in that order.
const Texts kCommands = {
    "dir *.jpg >tw-gif.txt",
    "dir *.jpeg >tw-jpeg.txt",
    "dir *.gif >tw-jpg.txt",
    "copy tw-gif.txt + tw-jpg.txt + tw-jpeg.txt typwacht.qua >nul",
};

// The copy command is handled first because its last '>' leads to "nul", not to the file it
// writes. For "dir *.jpg >tw-gif.txt" the text behind the '>' gives "tw-gif.txt".
std::string targetOf(std::string_view command) {
  if (command.starts_with("copy")) return "typwacht.qua";
  return std::string(command.substr(command.rfind('>') + 1));
}

// The platform on fakes, with an interpreter that writes the file each
// command names (unless it is `skip`; `readOnly` is written read-only) and
// records what stood on the console when each command ran.
struct Rig {
  Rig() {
    // The hook keeps a pointer to this Rig, so a Rig must stay where it was built.
    commands.onRun = [this](std::string_view text) {
      consoleAtRun.push_back(terminal.out);
      const std::string name = targetOf(text);
      if (name != skip) folder.add(name, "listing of " + std::string(text), name == readOnly);
    };
  }

  // kIllegalFunctionCall is also a code that a test expects, so without a stop only ADD_FAILURE
  // makes the test fail for certain.
  FailureCode collectUntilStop() {
    try {
      collectListing(platform);
    } catch (const FailureStop& stop) {
      return stop.code();
    }
    ADD_FAILURE() << "no failure stop";
    return FailureCode::kIllegalFunctionCall;
  }

  // Failed attempts are in the log too, so the last name may be a file that is still there.
  Texts removals() const {
    Texts seen;
    for (const auto& entry : folder.log)
      if (entry.starts_with("remove ")) seen.push_back(entry.substr(7));
    return seen;
  }

  // Members are built in this order, and each takes references to earlier ones: the console needs
  // the terminal, the runner the console, the platform all of them.
  FakeTerminal terminal;
  Console console{terminal};
  FakeCommandRunner commands{console};
  FakeFolder folder;
  Platform platform{console, commands, folder, folder};
  std::string skip;
  std::string readOnly;
  Texts consoleAtRun;
};

TEST(CollectListing, RunsTheCommandsBetweenTheProgressPiecesAndDeletesThePartials) {
  Rig rig;
  collectListing(rig.platform);
  EXPECT_EQ(rig.commands.commands, kCommands);
  EXPECT_EQ(rig.terminal.out, "Pruefen der jpg, jpeg und gif Dateien.\r\n");
  EXPECT_EQ(rig.consoleAtRun, (Texts{"Pruefen der jpg", "Pruefen der jpg, jpeg", "Pruefen der jpg, jpeg und gif",
                                     "Pruefen der jpg, jpeg und gif"}));
  EXPECT_EQ(rig.removals(), (Texts{"tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"}));
  EXPECT_EQ(rig.folder.files.size(), 1u);
  EXPECT_TRUE(rig.folder.has("typwacht.qua"));
}

// A missing partial listing stops neither the later commands nor the copy. The joined file
// therefore exists already, and the closing " Dateien." is not yet printed.
TEST(CollectListing, APartialListingNotWrittenStopsAtItsDeletion) {
  static const struct {
    const char* missing;
    Texts removed;  // attempted, in order; all but the last succeeded
  } cases[] = {
      {"tw-gif.txt", {"tw-gif.txt"}},
      {"tw-jpg.txt", {"tw-gif.txt", "tw-jpg.txt"}},
      {"tw-jpeg.txt", {"tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.skip = c.missing;
    EXPECT_EQ(rig.collectUntilStop(), FailureCode::kFileNotFound) << c.missing;
    EXPECT_EQ(rig.removals(), c.removed) << c.missing;
    // Written as i + 1 < size so that the last name, whose deletion failed, is left out; with one
    // name the loop does not run.
    for (std::size_t i = 0; i + 1 < c.removed.size(); ++i)
      EXPECT_FALSE(rig.folder.has(c.removed[i])) << c.missing << " " << c.removed[i];
    EXPECT_TRUE(rig.folder.has("typwacht.qua")) << c.missing;
    EXPECT_EQ(rig.terminal.out, "Pruefen der jpg, jpeg und gif") << c.missing;
  }
}

// tw-jpg.txt is second in the order of deletion: tw-gif.txt is gone by then, and tw-jpeg.txt is
// not attempted.
TEST(CollectListing, AReadOnlyPartialListingStopsWithAccessError) {
  Rig rig;
  rig.readOnly = "tw-jpg.txt";
  EXPECT_EQ(rig.collectUntilStop(), FailureCode::kPathFileAccessError);
  EXPECT_EQ(rig.removals(), (Texts{"tw-gif.txt", "tw-jpg.txt"}));
  EXPECT_FALSE(rig.folder.has("tw-gif.txt"));
  EXPECT_TRUE(rig.folder.has("tw-jpg.txt"));
  EXPECT_TRUE(rig.folder.has("tw-jpeg.txt"));
}

// A folder under a partial listing's name: no ordinary file of that name
// exists to be deleted.
TEST(CollectListing, AFolderUnderAPartialListingsNameIsAFileNotFound) {
  Rig rig;
  rig.skip = "tw-gif.txt";
  rig.folder.addDirectory("tw-gif.txt");
  EXPECT_EQ(rig.collectUntilStop(), FailureCode::kFileNotFound);
  EXPECT_EQ(rig.removals(), (Texts{"tw-gif.txt"}));
  EXPECT_TRUE(rig.folder.has("tw-gif.txt"));
}

TEST(CollectListing, AMissingJoinIsLeftForTheOpen) {
  Rig rig;
  rig.skip = "typwacht.qua";
  collectListing(rig.platform);
  EXPECT_EQ(rig.terminal.out, "Pruefen der jpg, jpeg und gif Dateien.\r\n");
  EXPECT_TRUE(rig.folder.files.empty());
}

// The stop comes at the first command, so no further command is run and no deletion is tried.
TEST(CollectListing, AnInterpreterThatCannotStartStopsAfterTheFirstPiece) {
  static const struct {
    FileError answer;
    FailureCode code;
  } cases[] = {
      {FileError::kOther, FailureCode::kIllegalFunctionCall},
      {FileError::kNoMemory, FailureCode::kOutOfMemory},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.commands.answer = c.answer;
    EXPECT_EQ(rig.collectUntilStop(), c.code) << static_cast<int>(c.answer);
    EXPECT_EQ(rig.terminal.out, "Pruefen der jpg") << static_cast<int>(c.answer);
    EXPECT_EQ(rig.commands.commands, (Texts{"dir *.jpg >tw-gif.txt"}));
    EXPECT_TRUE(rig.folder.log.empty());
  }
}

}  // namespace
}  // namespace tw
