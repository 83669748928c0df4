// A whole classic run that keeps the names it read at its start for the
// freeze after the listing (the bundled interpreter) against the same run
// that reads the folder again there (typwacht-cmd named as any other
// interpreter, so that nothing is kept): over twin folders of every kind of
// name, the output and the folders afterwards are byte for byte the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "dos/dos_view.h"
#include "e2e.h"
#include "fakes.h"
#include "platform/command_runner.h"
#include "platform/folder.h"
#include "platform/run_index.h"
#include "platform/start_names.h"
#include "run/run_sequence.h"
#include "texts.h"

namespace tw {
namespace {

using namespace tw::testing;

// Every kind of name the tests know, with the content each gets: correct,
// mislabelled and empty pictures, aliases that collide, twins in another
// letter case, names that look like aliases, and what is never listed.
void fill(const fs::path& dir, bool withLink) {
  const std::string gif = gifBytes();
  const std::string jfif = jfifBytes();
  const std::map<std::string, std::string> files = {
      {"urlaub.jpg", jfif},          {"URLAUB2.JPG", gif},          {"Foto.gif", gif},
      {"foto.GIF", jfif},            {"beach day.gif", gif},        {"beach dbb.gif", jfif},
      {"beachd~1.jpg", gif},         {"x.y.z.jpeg", gif},           {" lead.jpg", jfif},
      {"abcdefgh.jpeg", jfif},       {"\xc3\xa4pfel.jpg", gif},     {"ab+c;d.gif", jfif},
      {"leer.jpg", ""},              {"leer lang.jpeg", ""},        {"notiz.txt", "text"},
      {"tw-gif.txt", "stale"},       {"foto album 1.jpg", gif},     {"foto album 2.jpg", jfif},
      {"foto album 3.jpg", gif},     {"Foto Album 4.JPG", gif},     {"fotoal~1.gif", jfif},
  };
  for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::binary) << content;
  fs::create_directory(dir / "album");
  mkfifo((dir / "pipe.gif").c_str(), 0644);
  if (withLink) fs::create_symlink("urlaub.jpg", dir / "link.jpg");
}

// The folder afterwards: every name with its kind and content.
std::string contentOf(const fs::path& dir) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      seen[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      seen[name] = s.str();
    } else {
      seen[name] = entry.is_directory() ? "<dir>" : "<other>";
    }
  }
  std::string all;
  for (const auto& [name, content] : seen) all += name + "\n" + content + "\n";
  return all;
}

TEST(KeptNames, TheRunIsByteForByteTheRunThatReadsTheFolderAgain) {
  for (const bool withLink : {false, true}) {
    SCOPED_TRACE(withLink ? "with a link in the folder" : "without a link");
    TempFolder kept;
    TempFolder readAgain;
    fill(kept.path(), withLink);
    fill(readAgain.path(), withLink);
    const Outcome one = runTypwacht(kept.path());
    const Outcome other = runTypwacht(readAgain.path(), TYPWACHT_CMD_BIN);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(one.out, other.out);
    EXPECT_NE(one.out.find("korrigiert"), std::string::npos) << one.out;
    EXPECT_EQ(contentOf(kept.path()), contentOf(readAgain.path()));
  }
}

// A whole run in this process, started as the program starts with the
// bundled interpreter (beside this test, as beside the program): the names
// read and watched at the start, the run index made of them, `afterStart`
// done by another program before the run goes on. What it printed, and how
// often this process read the folder, the start's read included.
struct RunHere {
  std::string out;
  std::uint64_t reads = 0;
};

RunHere runHere(const fs::path& dir, const std::function<void()>& afterStart) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  RunHere run;
  const std::uint64_t readsBefore = dos::folderReads();
  {
    FakeTerminal terminal;
    Console console(terminal);
    const Result<dos::DosView> here = dos::DosView::openCurrent();
    std::unique_ptr<StartNames> start = StartNames::begin(here.value);
    std::unique_ptr<RunIndex> index = RunIndex::create(here.value, start.get());
    if (start != nullptr) start->finishBeside(index.get());
    afterStart();
    const std::unique_ptr<CommandRunner> commands = makeCommandRunner(console, index.get());
    const std::unique_ptr<RunFolder> folder = makeFolder(index.get(), std::move(start));
    Platform platform{console, *commands, *folder, *folder};
    runProgram(platform);
    run.out = terminal.out;
  }
  run.reads = dos::folderReads() - readsBefore;
  fs::current_path(before);
  return run;
}

// The run reads the folder once, at its start, when nothing foreign
// changed it. A join planted read-only by another program after the start,
// in any letter case or twice, is never read as this run's listing: the run
// stops, or reads the listing its COPY wrote under a name of its own.
TEST(KeptNames, TheRunReadsTheFolderOnceAndNeverReadsAJoinPlantedAfterItsStart) {
  ASSERT_EQ(unsetenv("COMSPEC"), 0);
  if (!StartNames::begin(dos::DosView::openCurrent().value)->watching()) GTEST_SKIP() << "no watch here";
  const auto fill = [](const TempFolder& folder) {
    folder.write("urlaub.jpg", jfifBytes());
    folder.write("logo.gif", gifBytes());
    folder.write("leer.gif", "");
  };
  TempFolder untouched;
  fill(untouched);
  const RunHere alone = runHere(untouched.path(), [] {});
  EXPECT_EQ(alone.reads, 1u);
  ASSERT_TRUE(alone.out.ends_with("3 Dateien (GIFs: 1, JPGs: 1) in Ordnung.\r\n")) << alone.out;
  EXPECT_FALSE(untouched.exists("leer.gif"));

  // A listing of a picture that is not there: read, it would be reported.
  const std::string planted = "GEIST    GIF        10  22.12.26  11:37 geist.gif\r\n\x1A";
  for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{
           {"typwacht.qua"}, {"TYPWACHT.QUA"}, {"Typwacht.qua"}, {"TYPWACHT.QUA", "typwacht.QUA"}}) {
    SCOPED_TRACE(names.back());
    TempFolder folder;
    fill(folder);
    const RunHere run = runHere(folder.path(), [&] {
      for (const std::string& name : names) {
        folder.write(name, planted);
        ASSERT_TRUE(makeReadOnly(folder / name));
      }
    });
    const bool stopped = run.out == kBanner + "Pruefen der jpg, jpeg und gif\r\nPfad-/Datei-Zugriffsfehler" +
                                        kStopTail + "0002:0004\r\n";
    EXPECT_TRUE(stopped || run.out == alone.out) << run.out;
    for (const std::string& name : names) EXPECT_EQ(folder.read(name), planted) << name;
  }
}

}  // namespace
}  // namespace tw
