// Whole classic runs over listings long enough that the pictures are looked
// at ahead on other threads, in this process with the real folder and the
// real interpreter: each must come out byte for byte as the same run by a
// folder that offers no looks, which the loop probes alone. The races
// between the loop and the looks are set up through the pool's seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "check/listing_check.h"
#include "core/ascii_case.h"
#include "e2e.h"
#include "fakes.h"
#include "os/in_order_pool.h"
#include "os/interrupt.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "pool_seam.h"
#include "run/run_sequence.h"
#include "texts.h"

namespace tw {
namespace {

using namespace tw::testing;

// The folder's looks, recording the targets in the order they were asked
// for (on the loop's thread) and whether each look found something.
class RecordingLooks : public PictureLooks {
 public:
  PictureLooks* real = nullptr;
  std::vector<std::string> targets;
  std::function<void()> beforeFirstTarget;  // once the looking threads have started

  std::optional<std::string> target(std::string_view shortName, std::string_view listedName) override {
    if (beforeFirstTarget) std::exchange(beforeFirstTarget, nullptr)();
    std::optional<std::string> found = real->target(shortName, listedName);
    if (found) targets.push_back(*found);
    return found;
  }
  std::optional<PictureLook> look(const std::string& target) const noexcept override {
    std::optional<PictureLook> found = real->look(target);
    const std::lock_guard held(lock_);
    looked_[target] = found.has_value();
    return found;
  }
  // Every target looked at: whether its look found something.
  std::map<std::string, bool> looked() const {
    const std::lock_guard held(lock_);
    return looked_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::map<std::string, bool> looked_;
};

// How many bytes the n-th read of the combined listing (from 1) may give,
// of `wanted`, after `delivered` bytes.
using BeforeRead = std::function<std::size_t(int n, std::size_t wanted, std::uint64_t delivered)>;

// The combined listing as the run reads it, each read after `beforeRead`.
class WatchedListing : public OpenFile {
 public:
  WatchedListing(std::unique_ptr<OpenFile> real, BeforeRead beforeRead)
      : real_(std::move(real)), beforeRead_(std::move(beforeRead)) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    const Result<std::size_t> got = real_->read(buffer.first(beforeRead_(++reads_, buffer.size(), delivered_)));
    if (got.ok()) delivered_ += got.value;
    return got;
  }
  Result<std::uint64_t> length() override { return real_->length(); }
  FileId id() const override { return real_->id(); }
  FileError close() override { return real_->close(); }

 private:
  std::unique_ptr<OpenFile> real_;
  BeforeRead beforeRead_;
  int reads_ = 0;
  std::uint64_t delivered_ = 0;
};

// The real folder, with or without its looks; counts and names the probe's
// opens.
class ProbedFolder : public ForwardingFolder {
 public:
  ProbedFolder(std::unique_ptr<RunFolder> real, bool looks) : ForwardingFolder(std::move(real)), looks_(looks) {}
  int opens = 0;
  std::vector<std::string> opened;  // the names the probe opened, in capitals
  RecordingLooks recording;
  BeforeRead beforeListingRead;

  PictureLooks* looks() override {
    recording.real = looks_ ? ForwardingFolder::looks() : nullptr;
    return recording.real != nullptr ? &recording : nullptr;
  }

 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode,
                                           std::string_view listedName) override {
    Result<std::unique_ptr<OpenFile>> file = ForwardingFolder::doOpen(name, mode, listedName);
    if (equalsIgnoringCase(name, "typwacht.qua")) {
      if (file.ok() && beforeListingRead)
        file.value = std::make_unique<WatchedListing>(std::move(file.value), beforeListingRead);
      return file;
    }
    ++opens;
    opened.push_back(upperAscii(name));
    return file;
  }

 private:
  const bool looks_;
};

// The real interpreter (COMSPEC); the join's result can be replaced by a
// listing of the test's own, and after a rename the test may act.
class TestRunner : public CommandRunner {
 public:
  explicit TestRunner(Console& console) : CommandRunner(console), real_(makeCommandRunner(console)) {}
  std::string listing;                              // the combined listing, when not empty
  std::function<void(std::string_view)> afterRename;

 protected:
  FileError startAndWait(std::string_view commandText) override {
    const FileError error = real_->run(commandText);
    if (commandText.starts_with("copy ") && !listing.empty()) {
      // A new file under the name, as a join writes one.
      { std::ofstream("typwacht.new", std::ios::binary) << listing; }
      std::rename("typwacht.new", "typwacht.qua");
    }
    if (commandText.starts_with("ren ") && afterRename) afterRename(commandText);
    return error;
  }

 private:
  std::unique_ptr<CommandRunner> real_;
};

struct RunResult {
  std::string out;
  std::string folder;  // every entry with its kind and content, in order of names
  int opens = 0;
  std::vector<std::string> opened;
  std::vector<std::string> targets;  // of the looks, in the order of their items
  std::map<std::string, bool> looked;  // target: whether its look found something
};

// Every entry with its kind and content, in order of names.
std::string stateOf(const TempFolder& folder) {
  std::string state;
  for (const std::string& name : folder.names()) {
    const fs::path path = folder / name;
    state += name;
    if (fs::is_symlink(path))
      state += " -> " + fs::read_symlink(path).string();
    else if (fs::is_directory(path))
      state += " (folder)";
    else if (!fs::is_regular_file(path))
      state += " (other)";
    else if (name == "typwacht.qua")
      ;  // the listing names the temporary folder and the free bytes of the moment
    else
      state += ((fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none ? " ro: " : ": ") +
               folder.read(name);
    state += '\n';
  }
  return state;
}

// A run of the whole program in a folder `fill` makes; with or without
// looks ahead. `watch` may watch the run through its folder and terminal.
RunResult runIn(const std::function<void(const TempFolder&, TestRunner&)>& fill, bool looks,
                const std::function<void(const TempFolder&, ProbedFolder&, FakeTerminal&)>& watch = {}) {
  TempFolder folder;
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  FakeTerminal terminal;
  RunResult run;
  {
    Console console(terminal);
    TestRunner commands(console);
    fill(folder, commands);
    ProbedFolder files(makeFolder(), looks);
    if (watch) watch(folder, files, terminal);
    Platform platform{console, commands, files, files};
    runProgram(platform);
    run.opens = files.opens;
    run.opened = files.opened;
    run.targets = files.recording.targets;
    run.looked = files.recording.looked();
  }
  fs::current_path(before);
  run.out = terminal.out;
  run.folder = stateOf(folder);
  return run;
}

// More correctly labelled GIFs than the loop probes alone before it looks
// ahead; DIR lists the gif pictures first, so every jpg and jpeg picture of
// a test comes after them.
constexpr int kFillers = 1000;

void fillers(const TempFolder& folder) {
  for (int i = 0; i < kFillers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "bild%04d.gif", i);
    folder.write(name, gifBytes() + name);
  }
}

// A listing line as DIR writes it.
std::string line(const std::string& base, const std::string& ext, const std::string& longName) {
  char text[128];
  std::snprintf(text, sizeof text, "%-8s %-3s            13  22.12.26  11:37 %s\r\n", base.c_str(), ext.c_str(),
                longName.c_str());
  return text;
}

// The lines of the fillers.
std::string fillerLines() {
  std::string listing;
  for (int i = 0; i < kFillers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "bild%04d", i);
    listing += line(name, "GIF", std::string(name) + ".gif");
  }
  return listing;
}

// A picture of every kind the run knows, each with its fate.
void everyKind(const TempFolder& folder) {
  fillers(folder);
  folder.write("urlaub am meer mit allen.jpg", jfifBytes() + "1");  // spaces, long
  folder.write("sommerurlaub-am-strand-1.jpg", jfifBytes() + "2");  // aliases ~1 ~2 ~3
  folder.write("sommerurlaub-am-strand-2.jpg", gifBytes() + "3");
  folder.write("sommerurlaub-am-strand-3.jpeg", jfifBytes() + "4");
  folder.write("grüße aus köln.jpg", jfifBytes() + "5");  // UTF-8
  folder.write("bücher.jpg", gifBytes() + "6");
  folder.write("Zwilling.jpg", jfifBytes() + "7");  // case twins
  folder.write("zwilling.JPG", gifBytes() + "8");
  folder.write("zwilling.jpeg", gifBytes() + "8b");
  folder.write("nurlesen.jpg", jfifBytes() + "9");  // read-only
  folder.write("gesperrt.jpg", gifBytes() + "10");
  makeReadOnly(folder / "nurlesen.jpg");
  makeReadOnly(folder / "gesperrt.jpg");
  fs::create_symlink("bild0001.gif", folder / "verweis.jpg");  // links
  folder.write("ziel.jpeg", jfifBytes() + "11");
  fs::create_symlink("ziel.jpeg", folder / "auch-ziel.jpg");
  ASSERT_EQ(mkfifo((folder / "rohr.jpg").c_str(), 0644), 0);
  folder.write("leer.jpg", "");  // empty
  folder.write("leer2.jpeg", "");
  folder.write("notiz.jpg", "Einkaufsliste");  // "???"
  folder.write("kurz.jpeg", "GI");
  folder.write("scan.jpeg", gifBytes() + "12");
  folder.write("schon.jpg", gifBytes() + "13");  // its new name is taken
  folder.write("SCHON.gif", gifBytes() + "14");
  folder.write("bild0002.jpg", jfifBytes() + "15");
}

TEST(LookAhead, ARunWithLooksIsTheRunWithout) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  static const struct {
    const char* name;
    void (*fill)(const TempFolder&, TestRunner&);
    bool stops;
  } cases[] = {
      {"every kind of picture", [](const TempFolder& folder, TestRunner&) { everyKind(folder); }, false},
      // A folder under a picture's name stops the run where the probe meets it.
      {"a folder named as a picture",
       [](const TempFolder& folder, TestRunner&) {
         everyKind(folder);
         fs::create_directory(folder / "ordner.jpeg");
       },
       true},
      // The loop has read the line too long ahead, but stops only after
      // the entries before it, one of them renamed.
      {"a line too long after the looks",
       [](const TempFolder& folder, TestRunner& commands) {
         fillers(folder);
         folder.write("foto.jpg", gifBytes());
         commands.listing = fillerLines() + line("FOTO", "JPG", "foto.jpg") + std::string(40000, 'x') + "\r\n" +
                            line("BILD0001", "GIF", "bild0001.gif");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult alone = runIn(c.fill, false);
    // As the threads come, and with every look done before the loop comes
    // to it; how many looks stand in for probes depends on that timing.
    const RunResult looked = runIn(c.fill, true);
    lookBeforeActingForTesting(true);
    const RunResult lookedFirst = runIn(c.fill, true);
    lookBeforeActingForTesting(false);
    for (const RunResult* run : {&looked, &lookedFirst}) {
      EXPECT_EQ(run->out, alone.out);
      EXPECT_EQ(run->folder, alone.folder);
      EXPECT_EQ(run->out.find(kStopTail) != std::string::npos, c.stops) << run->out;
      EXPECT_LE(run->opens, alone.opens);
    }
    // The looks did stand in for most probes.
    EXPECT_LT(lookedFirst.opens, alone.opens / 2) << alone.opens;
  }
  const RunResult run = runIn([](const TempFolder& folder, TestRunner&) { everyKind(folder); }, true);
  EXPECT_TRUE(run.out.ends_with("1022 Dateien (GIFs: 1009, JPGs: 9), davon wurden 10 Dateien korrigiert.\r\n")) << run.out;
}

// What an entry's handling does to the folder is seen by every later entry,
// also when a look at it was taken before: the loop waits until the looks
// queued are done each time it reads ahead, so the looks of the entries
// right after a rename surely come before it.
TEST(LookAhead, ALookTakenBeforeARenameIsNotUsed) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  // foto.jpg is renamed to foto.gif; its short name, listed again, then
  // names no file (the probe creates it empty and deletes it), and the
  // rename takes c.jpeg away as well (an interpreter may do anything).
  const std::string listing = fillerLines() + line("FOTO", "JPG", "foto.jpg") + line("FOTO", "JPG", "foto.gif") + line("C", "JPE", "c.jpeg") +
             line("BILD0003", "GIF", "bild0003.gif");
  const auto fill = [&](const TempFolder& folder, TestRunner& commands) {
    fillers(folder);
    folder.write("foto.jpg", gifBytes() + "foto");
    folder.write("c.jpeg", jfifBytes() + "c");
    commands.listing = listing;
    commands.afterRename = [](std::string_view command) {
      if (command.starts_with("ren foto.jpg ")) fs::remove("c.jpeg");
    };
  };
  const RunResult alone = runIn(fill, false);
  lookBeforeActingForTesting(true);
  const RunResult looked = runIn(fill, true);
  lookBeforeActingForTesting(false);
  EXPECT_EQ(alone.out, kBanner + kProgress + "foto.jpg            GIF   Dateityp falsch ausgezeichnet!\r\n" +
                           std::to_string(kFillers + 4) + " Dateien (GIFs: " + std::to_string(kFillers + 2) +
                           "), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(looked.out, alone.out);
  EXPECT_EQ(looked.folder, alone.folder);
  EXPECT_LT(looked.opens, alone.opens / 2) << alone.opens;
}

// The loop comes to an entry whose look a thread has begun and not yet
// finished (item 10): it waits for the look and uses it; and to one whose
// look no thread has begun (item 20), though a thread has claimed it in
// its piece: it takes the look back and probes the picture itself, and the
// thread passes over it.
TEST(LookAhead, ALookUnderWayIsWaitedForAndOneNotBegunIsProbedByTheLoop) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  const auto fill = [](const TempFolder& folder, TestRunner& commands) {
    fillers(folder);
    commands.listing = fillerLines();
  };
  const RunResult alone = runIn(fill, false);
  Gate taken0, claimed10, waiting10, takenBack20;
  std::atomic<bool> begun20{false};
  RunResult looked;
  {
    const ScopedPoolSeam seam([&](os::PoolStep step, std::size_t item) {
      // The loop, come to item 0 (held under way until then, or taken back),
      // goes on only once a thread has item 10 under way.
      if (step == os::PoolStep::kClaimed && item == 0) taken0.wait();
      if ((step == os::PoolStep::kWaiting || step == os::PoolStep::kTakenBack) && item == 0) {
        taken0.open();
        claimed10.wait();
      }
      if (step == os::PoolStep::kClaimed && item == 10) {
        claimed10.open();
        waiting10.wait();
      }
      if (step == os::PoolStep::kWaiting && item == 10) waiting10.open();
      // The thread that claimed item 20 waits before it begins it until the
      // loop has taken it back.
      if (step == os::PoolStep::kAboutToBegin && item == 20) takenBack20.wait();
      if (step == os::PoolStep::kClaimed && item == 20) begun20 = true;
      if (step == os::PoolStep::kTakenBack && item == 20) takenBack20.open();
    });
    looked = runIn(fill, true);
  }
  EXPECT_EQ(looked.out, alone.out);
  EXPECT_EQ(looked.folder, alone.folder);
  EXPECT_TRUE(waiting10.isOpen());
  EXPECT_TRUE(takenBack20.isOpen());
  EXPECT_FALSE(begun20.load());
  ASSERT_GT(looked.targets.size(), 20u);
  const auto probed = [&](const std::string& target) {
    return std::find(looked.opened.begin(), looked.opened.end(), upperAscii(target)) != looked.opened.end();
  };
  EXPECT_FALSE(probed(looked.targets[10])) << looked.targets[10];
  EXPECT_TRUE(probed(looked.targets[20])) << looked.targets[20];
}

// A link named like a picture is never opened through by a look, which
// works on a table of descriptors of its own: the way through a link
// (/proc/self/fd) is the process's table, where the look's number may name
// any file of the loop's. The loop's probe opens the link and decides, as
// it does without looks.
TEST(LookAhead, ALookNeverFollowsALinkAndTheLoopsProbeDecides) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  const auto fill = [](const TempFolder& folder, TestRunner& commands) {
    fillers(folder);
    fs::create_symlink("bild0001.gif", folder / "verweis.gif");
    folder.write("foto.jpg", gifBytes() + "foto");
    fs::create_symlink("foto.jpg", folder / "auch-foto.jpg");
    commands.listing = fillerLines() + line("VERWEIS", "GIF", "verweis.gif") + line("AUCH-F~1", "JPG", "auch-foto.jpg");
  };
  const RunResult alone = runIn(fill, false);
  // Every look is done before the loop comes to its entry. Once the looking
  // threads have their copies of the table, the process's takes the lowest
  // free numbers for files of its own (as the loop's probes do), so that a
  // look through a link would find a file there.
  lookBeforeActingForTesting(true);
  std::vector<int> held;
  const RunResult looked = runIn(fill, true, [&](const TempFolder&, ProbedFolder& files, FakeTerminal&) {
    files.recording.beforeFirstTarget = [&] {
      for (int i = 0; i < 16; ++i) held.push_back(::open("bild0002.gif", O_RDONLY | O_CLOEXEC));
    };
  });
  lookBeforeActingForTesting(false);
  for (const int fd : held) ::close(fd);
  ASSERT_EQ(held.size(), 16u);
  EXPECT_GE(*std::min_element(held.begin(), held.end()), 0);
  EXPECT_EQ(looked.out, alone.out);
  EXPECT_EQ(looked.folder, alone.folder);
  EXPECT_NE(alone.out.find("auch-foto.jpg"), std::string::npos) << alone.out;
  for (const auto& [link, shortName] : {std::pair{"verweis.gif", "VERWEIS.GIF"}, std::pair{"auch-foto.jpg", "AUCH-F~1.JPG"}}) {
    ASSERT_EQ(looked.looked.count(link), 1u) << link;
    EXPECT_FALSE(looked.looked.at(link)) << link;
    EXPECT_NE(std::find(looked.opened.begin(), looked.opened.end(), shortName), looked.opened.end()) << link;
  }
  EXPECT_TRUE(looked.looked.at("bild0999.gif"));
  EXPECT_LT(looked.opens, alone.opens / 2) << alone.opens;
}

// Ctrl-C while the loop reads lines ahead: the reader's stepCheck takes the
// request, and the loop raises it at its next check. The entries before
// that check are done, none after it: not one of the pictures whose lines
// were read ahead is reported or renamed.
TEST(LookAhead, CtrlCWhileReadingAheadStopsAtTheLoopsNextCheck) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  // Longer than the reader's first read, which the loop alone goes
  // through: the second read comes while the loop reads ahead. Every tenth
  // picture holds no picture and is reported, every three hundredth is
  // mislabelled and renamed.
  constexpr int kPictures = 3000;
  const auto nameOf = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 300 == 150 ? "foto%04d" : i % 10 == 5 ? "text%04d" : "bild%04d", i);
    return std::string(name);
  };
  const auto fill = [&](const TempFolder& folder, TestRunner& commands) {
    std::string listing;
    for (int i = 0; i < kPictures; ++i) {
      const std::string name = nameOf(i);
      const bool jpg = name.starts_with("foto");
      folder.write(name + (jpg ? ".jpg" : ".gif"), name.starts_with("text") ? "Einkaufsliste" : gifBytes() + name);
      listing += line(name, jpg ? "JPG" : "GIF", name + (jpg ? ".jpg" : ".gif"));
    }
    commands.listing = listing;
  };
  std::string outAtRequest, folderAtRequest;
  std::uint64_t readAtRequest = 0;
  const RunResult looked = runIn(fill, true, [&](const TempFolder& folder, ProbedFolder& files, FakeTerminal& terminal) {
    files.beforeListingRead = [&](int read, std::size_t wanted, std::uint64_t delivered) {
      if (read != 2) return wanted;
      requestInterrupt();
      outAtRequest = terminal.out;
      folderAtRequest = stateOf(folder);
      readAtRequest = delivered;
      // A short read: the reader reads again, with its stepCheck first,
      // before this line is whole.
      return std::size_t{1};
    };
  });
  clearInterruptRequest();
  ASSERT_FALSE(outAtRequest.empty());
  EXPECT_EQ(looked.out, outAtRequest + "*Unterbrochen*");
  EXPECT_EQ(looked.folder, folderAtRequest);
  EXPECT_NE(outAtRequest.find("foto0450.jpg"), std::string::npos) << outAtRequest;
  // Of the entries whose lines the loop had read, some were reported
  // before the request, and some were read ahead and never reported.
  int reported = 0, left = 0;
  std::uint64_t lineEnd = 0;
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = nameOf(i);
    lineEnd += line(name, "GIF", name + ".gif").size();
    if (lineEnd > readAtRequest) break;
    if (name.starts_with("text")) ++(outAtRequest.find(name + ".gif") != std::string::npos ? reported : left);
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(left, 0);
}

// Where the system starts no thread for the looks, the loop probes every
// entry alone.
TEST(LookAhead, NoThreadForTheLooksLeavesTheLoopAlone) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  const auto fill = [](const TempFolder& folder, TestRunner&) { everyKind(folder); };
  const RunResult alone = runIn(fill, false);
  RunResult refused;
  {
    const ScopedPoolSeam seam([](os::PoolStep step, std::size_t) {
      if (step == os::PoolStep::kStarting)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    refused = runIn(fill, true);
  }
  EXPECT_EQ(refused.out, alone.out);
  EXPECT_EQ(refused.folder, alone.folder);
  EXPECT_EQ(refused.opens, alone.opens);
}

}  // namespace
}  // namespace tw
