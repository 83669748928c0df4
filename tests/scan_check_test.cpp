// The extended check over real temporary folders, driven in the process:
// the order of the rows, the name rules, sidecars, the dry run's own
// predictions, and the seams between two steps where another program may
// act (a file put under the name between the probe and the rename) and
// where Ctrl-C stops the check.
#include "scan/check.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "os/in_order_pool.h"
#include "os/interrupt.h"
#ifndef _WIN32
#include "os/name_steps.h"
#endif
#include "pool_seam.h"
#include "scan/probe_threads.h"

namespace tw::scan {
namespace {

using namespace tw::testing;

// Runs check() on temporary folders and compares rows, tally, exit status and what is left on
// disk. For most tests runCheck builds an Access that resolves operands below the temporary
// folder, wraps the folder it opens in a HookedFolder and gathers the report's calls in a
// Collected. The hook runs just before a rename or delete, so a test can change the folder or
// refuse at that moment. The sample contents give their length because a zero byte would otherwise
// end them early.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00", 10);
// The literal is split after \x10 because a hex escape takes in every hex digit that follows, and
// the E of Exif is one.
const std::string kExif = std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00\x00", 12);
const std::string kWebp = std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16);

// A folder's entries are joined with the system's separator; the tests
// write paths with '/'.
std::string slashed(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

struct Collected {
  std::vector<Row> rows;
  Tally tally;
  bool summarised = false;
  bool interrupted = false;
  Ending ending;
  std::size_t handedOn = 0;  // rows handed on by the last handOn
  std::vector<std::string> complaints;
  Outcome outcome;

  // One short line per row: path, action, then the reason and the new path if the row has them, as
  // in './IMG.GIF left name-taken ./IMG.JPG'. A left file shows the name it would have got, too.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const Row& row : rows) {
      std::string line = row.path + " " + std::string(actionWord(row.action));
      if (row.reason != Reason::kNone) line += " " + std::string(reasonWord(row.reason));
      if (!row.newPath.empty()) line += " " + row.newPath;
      result.push_back(slashed(line));
    }
    return result;
  }
};

// More of the check to watch: each probe as it begins and ends, a row whose
// writing fails (the output closed), and the end of the report (its summary,
// or the complaint that the output cannot be written).
struct Watch {
  std::function<void(std::string_view name, bool ended)> probe;
  std::string failAt;  // the path of the row that cannot be written
  std::function<void()> atEnd;
};

class CollectingReport : public Report {
 public:
  explicit CollectingReport(Collected& collected, const Watch* watch = nullptr) : collected_(collected), watch_(watch) {}
  std::function<void(const Row&)> afterRow;
  bool row(const Row& row) override {
    collected_.rows.push_back(row);
    if (afterRow) afterRow(row);
    return watch_ == nullptr || slashed(row.path) != watch_->failAt;
  }
  bool summary(const Tally& tally, bool, const Ending& ending) override {
    if (watch_ != nullptr && watch_->atEnd) watch_->atEnd();
    collected_.tally = tally;
    collected_.summarised = true;
    collected_.interrupted = ending.stop != StopRequest::kNone;
    collected_.ending = ending;
    return true;
  }
  bool handOn() override {
    collected_.handedOn = collected_.rows.size();
    return true;
  }

 private:
  Collected& collected_;
  const Watch* watch_;
};

// A real folder with a hook before each rename and delete: what another
// program does between the check and the act. The hook may answer in the
// system's place, as a refusal.
using BeforeAct = std::function<std::optional<os::ActResult>(std::string_view)>;
// And one before each probe, on whatever thread probes.
std::function<void(std::string_view)> beforeProbe;
// Names the user may not read: their probes are refused (the tests run as
// a user whom no mode stops, root among them).
std::set<std::string> unreadableNames;
// The size the folders say they are (RealFolder::sizeHint), where set.
std::optional<std::uint64_t> sizeHintSaid;

class HookedFolder : public RealFolder {
 public:
  HookedFolder(std::unique_ptr<RealFolder> real, const BeforeAct& beforeAct, const Watch* watch = nullptr)
      : real_(std::move(real)), beforeAct_(beforeAct), watch_(watch) {}
  FileId id() const override { return idOverride_ ? *idOverride_ : real_->id(); }
  std::uint64_t sizeHint() const override { return sizeHintSaid ? *sizeHintSaid : real_->sizeHint(); }
  // What the folder is said to be: another file system, or a folder met before.
  std::optional<FileId> idOverride_;
  FileError read(EntrySink& sink) const override { return real_->read(sink); }
  // A probing thread's copy keeps the hooks.
  Result<std::unique_ptr<RealFolder>> forThisThread() const override {
    auto copy = real_->forThisThread();
    if (!copy.ok() || copy.value == nullptr) return copy;
    return {std::make_unique<HookedFolder>(std::move(copy.value), beforeAct_, watch_), FileError::kNone};
  }
  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    auto sub = real_->openFolder(name);
    if (!sub.ok()) return sub;
    return {std::make_unique<HookedFolder>(std::move(sub.value), beforeAct_, watch_), FileError::kNone};
  }
  Result<std::unique_ptr<RealFolder>> openParent() const override {
    auto up = real_->openParent();
    if (!up.ok()) return up;
    return {std::make_unique<HookedFolder>(std::move(up.value), beforeAct_, watch_), FileError::kNone};
  }
  Result<EntryKind> kindOf(std::string_view name) const override { return real_->kindOf(name); }
  Result<FileId> holdFile(std::string_view name, os::Examined& held) const override {
    return real_->holdFile(name, held);
  }
  Result<Probe> probe(std::string_view name, bool followLink) const override {
    if (beforeProbe) beforeProbe(name);
    if (unreadableNames.count(std::string(name)) != 0) return {Probe{}, FileError::kAccessRefused};
    if (watch_ == nullptr || !watch_->probe) return real_->probe(name, followLink);
    watch_->probe(name, false);
    Result<Probe> probed = real_->probe(name, followLink);
    watch_->probe(name, true);
    return probed;
  }
  Result<Probe> probeHolding(std::string_view name, os::Examined& held) const override {
    if (unreadableNames.count(std::string(name)) != 0) return {Probe{}, FileError::kAccessRefused};
    return real_->probeHolding(name, held);
  }
  os::ActResult renameExamined(std::string_view from, std::string_view to, os::Examined examined) override {
    if (const auto answer = beforeAct_(from)) return *answer;
    return real_->renameExamined(from, to, std::move(examined));
  }
  os::ActResult removeExaminedEmpty(std::string_view name, os::Examined examined) override {
    if (const auto answer = beforeAct_(name)) return *answer;
    return real_->removeExaminedEmpty(name, std::move(examined));
  }

 private:
  std::unique_ptr<RealFolder> real_;
  const BeforeAct& beforeAct_;
  const Watch* watch_;
};

// Runs the check in `folder` (operands relative to it).
Collected runCheck(const TempFolder& folder, Options options,
                   const BeforeAct& beforeAct = [](std::string_view) { return std::optional<os::ActResult>(); },
                   const std::function<void(const Row&)>& afterRow = {}, const Watch* watch = nullptr) {
  Collected collected;
  CollectingReport report(collected, watch);
  report.afterRow = afterRow;
  const std::string base = folder.path().string() + "/";
  if (options.operands.empty()) options.operands.push_back(".");
  Access access;
  access.openFolder = [&](std::string_view path) -> Result<std::unique_ptr<RealFolder>> {
    auto real = openRealFolder(path.empty() ? "" : base + std::string(path), wantsLongerHead);
    if (!real.ok()) return real;
    return {std::make_unique<HookedFolder>(std::move(real.value), beforeAct, watch), FileError::kNone};
  };
  access.kindOf = [&](std::string_view path) { return kindOfPath(path.empty() ? "" : base + std::string(path)); };
  access.complain = [&](std::string_view line) {
    if (watch != nullptr && watch->atEnd) watch->atEnd();
    collected.complaints.emplace_back(line);
  };
  collected.outcome = check(options, report, access);
  // Output that cannot be written takes no summary either.
  EXPECT_EQ(collected.summarised, watch == nullptr || watch->failAt.empty());
  return collected;
}

TEST(ScanCheck, AFoldersFilesComeInBytewiseOrderBeforeItsSubfolders) {
  TempFolder folder;
  folder.write("c.jpg", kExif);
  folder.write("B.jpg", kExif);  // capitals come first in bytewise order
  folder.write("a.png", kPng);
  folder.write("notiz.txt", "not mentioned");
  fs::create_directory(folder / "z");
  folder.write("z/c.gif", kGif);
  fs::create_directory(folder / "A");
  folder.write("A/d.webp", kWebp);
  fs::create_directory(folder / "A/sub");
  folder.write("A/sub/e.jpg", kExif);
  folder.write("A/f.jpg", kExif);
  Options options;
  options.recursive = true;
  options.verbose = true;
  const Collected c = runCheck(folder, options);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./B.jpg ok", "./a.png ok", "./c.jpg ok", "./A/d.webp ok", "./A/f.jpg ok",
                                                 "./A/sub/e.jpg ok", "./z/c.gif ok"}));
  EXPECT_EQ(c.outcome.exitStatus, 0);
  EXPECT_EQ(c.tally.checked, 7u);

  options.recursive = false;
  EXPECT_EQ(runCheck(folder, options).rows.size(), 3u);
}

// With many threads and more files than the window, every file is still
// reported once, in order, with what it holds.
TEST(ScanCheck, ThePoolKeepsTheOrderBeyondItsWindow) {
  TempFolder folder;
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    // Five padded digits make the bytewise order the same as the order of i; unpadded, p10 would
    // come before p2.
    std::snprintf(name, sizeof name, "p%05d.%s", i, i % 3 == 0 ? "gif" : "jpg");
    // Files with i % 3 == 2 are .jpg files with PNG content, the others are in order. For i = 2
    // the line is './p00002.jpg would-rename ./p00002.png', where substr(0, 7) keeps 'p00002.'
    // with its dot.
    folder.write(name, i % 3 == 0 ? kGif : i % 3 == 1 ? kExif : kPng);
    std::string line = "./" + std::string(name) + (i % 3 == 2 ? " would-rename ./" : " ok");
    if (i % 3 == 2) line += std::string(name).substr(0, 7) + "png";
    expected.push_back(line);
  }
  for (const unsigned jobs : {1u, 3u, 8u}) {
    Options options;
    options.dryRun = true;
    options.verbose = true;
    options.jobs = jobs;
    const Collected c = runCheck(folder, options);
    EXPECT_EQ(c.lines(), expected) << jobs;
    // No file is left or refused here, so the 1 comes from the 500 renames the dry run found to be
    // due.
    EXPECT_EQ(c.outcome.exitStatus, 1);
  }
}

// A folder of one block of entries is probed on the calling thread alone:
// starting threads would cost it more than its probes. It gets threads
// when its probes take long (a slow file system: a clock that leaps here),
// and so does the same folder said to be larger, with the same report.
TEST(ScanCheck, ASmallFolderIsProbedWithoutThreadsUnlessItsProbesTakeLong) {
  TempFolder folder;
  for (int i = 0; i < 100; ++i) folder.write("p" + std::to_string(1000 + i) + ".jpg", i % 2 == 0 ? kExif : kPng);
  std::atomic<int> started{0};
  const ScopedPoolSeam seam([&](os::PoolStep step, std::size_t) {
    if (step == os::PoolStep::kStarting) ++started;
  });
  Options options;
  options.dryRun = true;
  options.jobs = 8;
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds leap{0};
  setAloneClockForTesting([&] { return now += leap; });
  sizeHintSaid = 4096;
  const Collected alone = runCheck(folder, options);
  EXPECT_EQ(started.load(), 0);
  leap = std::chrono::milliseconds(1);
  const Collected slow = runCheck(folder, options);
  EXPECT_GT(started.load(), 0);
  started = 0;
  leap = std::chrono::milliseconds(0);
  sizeHintSaid = std::uint64_t{1} << 20;
  const Collected large = runCheck(folder, options);
  EXPECT_GT(started.load(), 0);
  sizeHintSaid.reset();
  setAloneClockForTesting(nullptr);
  EXPECT_EQ(alone.lines().size(), 100u);
  EXPECT_EQ(slow.lines(), alone.lines());
  EXPECT_EQ(large.lines(), alone.lines());
}

// A flat folder leaves a fifth of the jobs to the caller, which reads,
// queues and reports for every thread; a tree, whose folders the threads
// read themselves, gets them all.
TEST(ScanCheck, AFlatFolderLeavesAFifthOfTheJobsToTheCaller) {
  struct Case {
    const char* name;
    int folders;
    int perFolder;
    int threads;  // of -j 10
  };
  static const Case cases[] = {{"flat", 0, 3000, 7}, {"tree", 30, 100, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    for (int f = 0; f <= c.folders; ++f) {
      const std::string sub = f == 0 ? "" : "d" + std::to_string(100 + f) + "/";
      if (!sub.empty()) fs::create_directory(folder / sub);
      for (int i = 0; i < (f == 0 && c.folders > 0 ? 0 : c.perFolder); ++i)
        folder.write(sub + "p" + std::to_string(10000 + i) + ".jpg", kExif);
    }
    std::atomic<int> started{0};
    const ScopedPoolSeam seam([&](os::PoolStep step, std::size_t) {
      if (step == os::PoolStep::kStarting) ++started;
    });
    Options options;
    options.dryRun = true;
    options.recursive = true;
    options.jobs = 10;
    runCheck(folder, options);
    EXPECT_EQ(started.load(), c.threads);
  }
}

// A tree of small folders and a large one, deep and wide: the report
// comes in the walk's order (a folder's files in bytewise order, then its
// subfolders in that order) with one thread or eight, in a dry run and in
// the run, whose renames it predicts. With eight, the files of a later
// folder are probed while an earlier one is told: the first row waits
// until a probe in the last subfolder of the operand ("c") has begun.
TEST(ScanCheck, ThreadsProbeAcrossFoldersAndTheReportKeepsTheWalksOrder) {
  struct Part {
    const char* folder;
    int files;
    char initial;
  };
  static const Part parts[] = {{"", 25, 'f'},      {"a/", 20, 'f'},  {"a/x/", 20, 'f'}, {"a/y/", 20, 'f'},
                               {"a/y/z/", 20, 'f'}, {"b/", 1200, 'f'}, {"c/", 20, 'l'},  {"c/d/", 5, 'f'}};
  const auto fill = [](const TempFolder& folder, bool dryRun) {
    std::vector<std::string> expected;
    for (const Part& part : parts) {
      if (*part.folder != '\0') fs::create_directory(folder / part.folder);
      std::vector<std::string> names;
      for (int i = 0; i < part.files; ++i) {
        char name[32];
        // Written in another order than the names'.
        const int n = (i * 37) % part.files;
        std::snprintf(name, sizeof name, "%c%04d.%s", part.initial, n, n % 4 == 0 ? "gif" : "jpg");
        const bool wrong = n % 8 == 0;
        folder.write(std::string(part.folder) + name, wrong ? kPng : n % 4 == 0 ? kGif : kExif);
        names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        const std::string path = "./" + std::string(part.folder) + name;
        const bool wrong = std::stoi(name.substr(1, 4)) % 8 == 0;
        expected.push_back(path + (wrong ? (dryRun ? " would-rename " : " renamed ") + path.substr(0, path.size() - 3) +
                                               "png"
                                         : " ok"));
      }
    }
    return expected;
  };
  for (const unsigned jobs : {1u, 8u}) {
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(std::to_string(jobs) + (dryRun ? " jobs, dry run" : " jobs"));
      TempFolder folder;
      const std::vector<std::string> expected = fill(folder, dryRun);
      Gate laterProbed;
      beforeProbe = [&](std::string_view name) {
        if (name.starts_with("l")) laterProbed.open();
      };
      Options options;
      options.recursive = true;
      options.verbose = true;
      options.dryRun = dryRun;
      options.jobs = jobs;
      bool waited = false;
      const Collected c = runCheck(
          folder, options, [](std::string_view) { return std::optional<os::ActResult>(); },
          [&](const Row& row) {
            if (jobs == 1 || waited) return;
            waited = true;
            EXPECT_EQ(slashed(row.path), "./f0000.gif");
            laterProbed.wait();
          });
      beforeProbe = nullptr;
      EXPECT_EQ(c.lines(), expected);
      EXPECT_EQ(c.outcome.exitStatus, dryRun ? 1 : 0);
    }
  }
}

#ifndef _WIN32
// A small folder is opened and read ahead on a probing thread, and the walk
// acts in it later: when another folder has come under its name meanwhile,
// no rename lands in that one. The last of eight folders is replaced while
// its picture is probed (on a thread, as a rule: the walk tells the others
// first); the picture of the new folder keeps its name, and the one read is
// renamed where it went, or left as changed meanwhile.
TEST(ScanCheck, AFolderReplacedAfterItWasReadAheadIsNotActedIn) {
  TempFolder folder;
  for (const char* sub : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    fs::create_directory(folder / sub);
    folder.write(std::string(sub) + "/" + sub + ".jpg", kPng);
  }
  std::atomic<bool> replaced{false};
  beforeProbe = [&](std::string_view name) {
    if (name != "h.jpg" || replaced.exchange(true)) return;
    fs::rename(folder / "h", folder / "woanders");
    fs::create_directory(folder / "h");
    folder.write("h/h.jpg", kPng);
  };
  Options options;
  options.recursive = true;
  options.verbose = true;
  options.jobs = 8;
  const Collected c = runCheck(folder, options);
  beforeProbe = nullptr;
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(fs::exists(folder / "h/h.jpg"));
  EXPECT_FALSE(fs::exists(folder / "h/h.png"));
  const std::vector<std::string> lines = c.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "./a/a.jpg renamed ./a/a.png");
  EXPECT_TRUE(lines[7] == "./h/h.jpg renamed ./h/h.png" || lines[7] == "./h/h.jpg left changed-meanwhile ./h/h.png")
      << lines[7];
  if (lines[7].starts_with("./h/h.jpg renamed")) {
    EXPECT_TRUE(fs::exists(folder / "woanders/h.png"));
  }
}
#endif

// Raw photos and videos under their own extensions are in order or
// skipped, never renamed; a video or an SVG behind a picture's extension is
// renamed like a picture, an SVG found by the second read of its start.
TEST(ScanCheck, RawsAndVideosStayWhatTheyAreAndStandInsAreRenamed) {
  TempFolder folder;
  const std::string mp4 = std::string("\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00" "isommp41", 24);
  folder.write("IMG_0001.DNG", std::string("II\x2A\x00\x08\x00\x00\x00", 8) + std::string(100, '\0'));
  folder.write("IMG_0002.NEF", kExif);  // a JPEG under a raw name: skipped, not renamed
  folder.write("IMG_0003.MOV", "Einkaufsliste");
  folder.write("IMG_0004.MOV", "");
  folder.write("clip.mp4", mp4);
  folder.write("logo.jpg", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg width=\"16\" "
                           "height=\"16\" xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
  folder.write("reaction.gif", mp4);
  Options options;
  options.verbose = true;
  options.deleteEmpty = true;
  const Collected c = runCheck(folder, options);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./IMG_0001.DNG ok", "./IMG_0002.NEF skipped foreign-extension",
                                                 "./IMG_0003.MOV skipped not-a-picture",
                                                 "./IMG_0004.MOV skipped not-a-picture", "./clip.mp4 ok",
                                                 "./logo.jpg renamed ./logo.svg",
                                                 "./reaction.gif renamed ./reaction.mp4"}));
  EXPECT_EQ(c.outcome.exitStatus, 0);
  EXPECT_EQ(c.tally.skipped, 3u);
  EXPECT_TRUE(folder.exists("IMG_0004.MOV")) << "an empty video is no picture to delete";
}

// Three ways a name is taken: bild.jpg wants bild.png, which bild.gif has just been given;
// foto.jpg wants foto.png, which exists as FOTO.PNG; IMG.GIF wants IMG.JPG, held by img.jpg. No
// two files written differ in letter case alone, so a file system that ignores case can hold them
// all.
TEST(ScanCheck, ANameTakenInAnyLetterCaseIsNeverReplacedAndADryRunPredictsItsOwnRenames) {
  TempFolder folder;
  folder.write("bild.gif", kPng);
  folder.write("bild.jpg", kPng);
  folder.write("foto.jpg", kPng);
  folder.write("FOTO.PNG", kPng + "another picture");
  folder.write("IMG.GIF", kExif);
  folder.write("img.jpg", kExif);  // right already; its name takes IMG.JPG in every case
  // The dry run has to come first, as the real run changes the folder. Both must give the same
  // lines apart from the word for the act, so the dry run treats bild.png as taken although it
  // isn't on the disk.
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    Options options;
    options.dryRun = dryRun;
    const std::string done = dryRun ? "would-rename" : "renamed";
    const Collected c = runCheck(folder, options);
    EXPECT_EQ(c.lines(), (std::vector<std::string>{"./FOTO.PNG ok", "./IMG.GIF left name-taken ./IMG.JPG",
                                                   "./bild.gif " + done + " ./bild.png",
                                                   "./bild.jpg left name-taken ./bild.png",
                                                   "./foto.jpg left name-taken ./foto.png", "./img.jpg ok"}));
    EXPECT_EQ(c.outcome.exitStatus, 1);
    EXPECT_EQ(c.tally.reasons[static_cast<std::size_t>(Reason::kNameTaken)], 3u);
  }
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"FOTO.PNG", "IMG.GIF", "bild.jpg", "bild.png", "foto.jpg", "img.jpg"}));
  EXPECT_EQ(folder.read("FOTO.PNG"), kPng + "another picture");
}

// A sidecar carries the picture's whole name plus its own extension, so IMG_0001.JPGX.xmp belongs
// to another name. Its row follows the picture's, in bytewise order: JSON, aae, xmp. A taken new
// name holds back that sidecar only; the picture and the other two still move.
TEST(ScanCheck, SidecarsGoAlongUnderTheSameRules) {
  TempFolder folder;
  folder.write("IMG_0001.JPG", kPng);
  folder.write("IMG_0001.JPG.xmp", "<x:xmpmeta/>");
  folder.write("IMG_0001.JPG.JSON", "{}");
  folder.write("IMG_0001.JPG.aae", "plist");
  folder.write("IMG_0001.PNG.aae", "a sidecar's new name, taken");
  folder.write("IMG_0001.JPGX.xmp", "not a sidecar of it");
  folder.write("IMG_0002.JPG", kExif);
  folder.write("IMG_0002.JPG.xmp", "stays: its picture stays");
  Options options;
  const Collected c = runCheck(folder, options);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./IMG_0001.JPG renamed ./IMG_0001.PNG",
                                                 "./IMG_0001.JPG.JSON renamed ./IMG_0001.PNG.JSON",
                                                 "./IMG_0001.JPG.aae left name-taken ./IMG_0001.PNG.aae",
                                                 "./IMG_0001.JPG.xmp renamed ./IMG_0001.PNG.xmp", "./IMG_0002.JPG ok"}));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(slashed(c.rows[i].sidecarOf), "./IMG_0001.JPG");
  EXPECT_EQ(c.tally.checked, 2u);
  EXPECT_EQ(c.tally.renamed, 1u);
  EXPECT_EQ(c.tally.sidecarsRenamed, 2u);
  EXPECT_EQ(c.tally.sidecarsLeft, 1u);
  EXPECT_EQ(c.outcome.exitStatus, 1);  // a sidecar was left
  EXPECT_EQ(folder.read("IMG_0001.PNG.xmp"), "<x:xmpmeta/>");
  EXPECT_EQ(folder.read("IMG_0001.JPG.aae"), "plist");
  EXPECT_EQ(folder.read("IMG_0001.PNG.aae"), "a sidecar's new name, taken");
  EXPECT_TRUE(folder.exists("IMG_0001.JPGX.xmp"));
  EXPECT_TRUE(folder.exists("IMG_0002.JPG.xmp"));
}

// A Google Takeout folder: the sidecars of both of its forms go along; the
// edited copy takes none; a name two pictures make goes with neither; where
// the cut to 46 characters hides the new extension, nothing moves.
TEST(ScanCheck, TakeoutSidecarsGoAlongByTheirRule) {
  TempFolder folder;
  const std::string n44(44, 'n');  // n44.jpg and n44.jpeg are alike in their first 46 characters
  const std::string summer = "Sommerurlaub am Meer mit der ganzen Familie 2023";
  folder.write("IMG_1234.jpg", kPng);
  folder.write("IMG_1234.jpg.supplemental-metadata.json", "{}");
  folder.write("IMG_1234-edited.jpg", kPng);
  folder.write("IMG_1235(1).jpg", kPng);
  folder.write("IMG_1235.jpg(1).json", "{}");
  folder.write("IMG_1235.jpg.supplemental-metadata(1).json", "{}");
  folder.write(n44 + ".jpg", kPng);
  folder.write(n44 + ".jpeg", kExif);
  folder.write(n44 + ".j.json", "{} of which?");
  folder.write(summer + ".jpg", kGif);
  folder.write(summer.substr(0, 46) + ".json", "{}");  // its name stays as it is
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    Options options;
    options.dryRun = dryRun;
    const std::string done = dryRun ? "would-rename" : "renamed";
    const Collected c = runCheck(folder, options);
    EXPECT_EQ(c.lines(),
              (std::vector<std::string>{
                  "./IMG_1234-edited.jpg " + done + " ./IMG_1234-edited.png",
                  "./IMG_1234.jpg " + done + " ./IMG_1234.png",
                  "./IMG_1234.jpg.supplemental-metadata.json " + done + " ./IMG_1234.png.supplemental-metadata.json",
                  "./IMG_1235(1).jpg " + done + " ./IMG_1235(1).png",
                  "./IMG_1235.jpg(1).json " + done + " ./IMG_1235.png(1).json",
                  "./IMG_1235.jpg.supplemental-metadata(1).json " + done +
                      " ./IMG_1235.png.supplemental-metadata(1).json",
                  "./" + summer + ".jpg " + done + " ./" + summer + ".gif", "./" + n44 + ".jpeg ok",
                  "./" + n44 + ".jpg " + done + " ./" + n44 + ".png",
                  "./" + n44 + ".j.json left ambiguous ./" + n44 + ".p.json"}));
    EXPECT_EQ(c.outcome.exitStatus, 1);  // the shared sidecar is left for a person
  }
  EXPECT_TRUE(folder.exists(n44 + ".j.json"));
  EXPECT_TRUE(folder.exists(summer.substr(0, 46) + ".json"));
  EXPECT_EQ(folder.read("IMG_1235.png(1).json"), "{}");
}

// An operand file under another name than a picture's (a raw file, a file
// without extension, notes) is looked at and skipped, never renamed, so
// that a glob over a folder leaves nothing for a person; the operands of one
// folder come together, in name order.
TEST(ScanCheck, OperandFilesUnderOtherNamesAreSkippedAndThoseOfOneFolderComeTogether) {
  TempFolder folder;
  folder.write("IMG_1234.CR2", std::string("II\x2A\x00\x10\x00\x00\x00" "CR\x02\x00", 12));
  folder.write("scan", kPng);
  fs::create_directory(folder / "sub");
  folder.write("sub/a.jpg", kGif);
  folder.write("sub/a.JPG.xmp", "sidecar of another name");
  folder.write("sub/b.jpg", kGif);
  folder.write("sub/b.jpg.xmp", "sidecar");
  folder.write("notiz.txt", "Einkaufsliste");
  Options options;
  options.operands = {"scan", "sub/b.jpg", "IMG_1234.CR2", "sub/a.jpg", "notiz.txt"};
  const Collected c = runCheck(folder, options);
  // A raw photo under its own extension is in order.
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"IMG_1234.CR2 ok",
                                                 "notiz.txt skipped not-a-picture", "scan skipped foreign-extension",
                                                 "sub/a.jpg renamed sub/a.gif", "sub/b.jpg renamed sub/b.gif",
                                                 "sub/b.jpg.xmp renamed sub/b.gif.xmp"}));
  EXPECT_EQ(c.rows[1].plain, PlainKind::kText);
  EXPECT_EQ(c.rows[2].type, PictureType::kPng);
  EXPECT_EQ(c.tally.skipped, 2u);
  EXPECT_EQ(c.tally.checked, 3u);
  EXPECT_EQ(c.outcome.exitStatus, 0);
  EXPECT_TRUE(folder.exists("IMG_1234.CR2"));
  EXPECT_TRUE(folder.exists("scan"));
  EXPECT_TRUE(folder.exists("sub/a.JPG.xmp"));
}

// The dry run predicts the run for operands in any order: the operands of
// one folder are checked as one folder, a folder or a file named twice
// once, a name the run's own rename freed is never given again, the
// refusals the program makes itself are made in the dry run too, and a
// sidecar the user may not read goes along all the same. With one job and
// with several alike.
TEST(ScanCheck, TheDryRunPredictsTheRunForOperandsInAnyOrder) {
  struct Scenario {
    const char* what = "";
    std::vector<std::pair<std::string, std::string>> files = {};
    std::vector<std::string> operands = {};
    std::vector<std::string> run = {};  // the run's rows; the dry run's say "would-"
    bool recursive = false;
    bool deleteEmpty = false;
    std::set<std::string> unreadable = {};
    std::vector<std::string> readOnly = {};
  };
  std::vector<Scenario> scenarios{
      {.what = "operands of one folder apart",
       .files = {{"d/bild.gif", kPng}, {"d/bild.jpg", kPng}, {"o/z.jpg", kPng}},
       .operands = {"d/bild.gif", "o/z.jpg", "d/bild.jpg"},
       .run = {"d/bild.gif renamed d/bild.png", "d/bild.jpg left name-taken d/bild.png", "o/z.jpg renamed o/z.png"}},
      {.what = "a folder named twice",
       .files = {{"d/a.jpg", kPng}},
       .operands = {"d", "d"},
       .run = {"d/a.jpg renamed d/a.png"}},
      {.what = "a file named twice, and within a folder named",
       .files = {{"d/a.jpg", kPng}, {"d/a.jpg.xmp", "x"}, {"d/b.jpg", kPng}},
       .operands = {"d/a.jpg", "d", "./d/a.jpg"},
       .run = {"d/a.jpg renamed d/a.png", "d/a.jpg.xmp renamed d/a.png.xmp", "d/b.jpg renamed d/b.png"}},
      {.what = "a name the run freed, across operands",
       .files = {{"a.jpg", kPng}, {"a.webp", kExif}, {"o/z.jpg", kPng}},
       .operands = {"a.jpg", "o/z.jpg", "a.webp"},
       .run = {"a.jpg renamed a.png", "a.webp left name-taken a.jpg", "o/z.jpg renamed o/z.png"}},
      {.what = "a read-only empty picture",
       .files = {{"leer.jpg", ""}, {"voll.jpg", kPng}},
       .operands = {"."},
       .run = {"./leer.jpg left refused", "./voll.jpg renamed ./voll.png"},
       .deleteEmpty = true,
       .readOnly = {"leer.jpg"}},
      {.what = "a sidecar that cannot be read",
       .files = {{"IMG_1.JPG", kPng}, {"IMG_1.JPG.xmp", "x"}},
       .operands = {"."},
       .run = {"./IMG_1.JPG renamed ./IMG_1.PNG", "./IMG_1.JPG.xmp renamed ./IMG_1.PNG.xmp"},
       .unreadable = {"IMG_1.JPG.xmp"}},
      {.what = "a folder walked under another operand",
       .files = {{"a.jpg", kExif}, {"sub/b.jpg", kPng}},
       .operands = {".", "sub"},
       .run = {"./a.jpg ok", "./sub/b.jpg renamed ./sub/b.png"},
       .recursive = true},
      {.what = "a file named before the walk reaches its folder",
       .files = {{"sub/a.jpg", kPng}, {"sub/A.GIF", kPng}, {"sub/c.jpg", kExif}},
       .operands = {"sub/a.jpg", "."},
       .run = {"sub/a.jpg renamed sub/a.png", "./sub/A.GIF left name-taken ./sub/A.PNG", "./sub/c.jpg ok"},
       .recursive = true},
  };
  // A glob over a camera folder: more operands than a piece of the probe
  // threads, the sidecars among them, renamed along before their own turn.
  Scenario glob{.what = "a glob with the sidecars"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
    const std::string renamed = "IMG_" + std::to_string(1000 + i) + ".PNG";
    glob.files.emplace_back(name, kPng);
    glob.files.emplace_back(name + ".xmp", "x");
    glob.operands.push_back(name);
    glob.operands.push_back(name + ".xmp");
    glob.run.push_back(name + " renamed " + renamed);
    glob.run.push_back(name + ".xmp renamed " + renamed + ".xmp");
  }
  scenarios.push_back(glob);
#ifndef _WIN32
  scenarios.push_back({.what = "a folder named through a link too",
                       .files = {{"d/a.jpg", kPng}},
                       .operands = {"d", "verweis", "verweis/a.jpg"},
                       .run = {"verweis/a.jpg renamed verweis/a.png"}});
#endif

  const auto fill = [](const TempFolder& folder, const Scenario& scenario) {
    for (const auto& [name, content] : scenario.files) {
      fs::create_directories((folder / name).parent_path());
      folder.write(name, content);
    }
    for (const std::string& name : scenario.readOnly) makeReadOnly(folder / name);
#ifndef _WIN32
    if (std::string(scenario.what).find("link") != std::string::npos) fs::create_directory_symlink("d", folder / "verweis");
#endif
  };
  const auto asRun = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      for (const auto& [would, done] : {std::pair<std::string_view, std::string_view>{" would-rename ", " renamed "},
                                        {" would-delete", " deleted"}})
        if (const std::size_t at = line.find(would); at != std::string::npos) line.replace(at, would.size(), done);
    }
    return lines;
  };
  for (const Scenario& scenario : scenarios) {
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(std::string(scenario.what) + ", jobs " + std::to_string(jobs));
      unreadableNames = scenario.unreadable;
      Options options;
      options.operands = scenario.operands;
      options.recursive = scenario.recursive;
      options.deleteEmpty = scenario.deleteEmpty;
      options.jobs = jobs;
      TempFolder before, after;
      fill(before, scenario);
      fill(after, scenario);
      options.dryRun = true;
      const Collected predicted = runCheck(before, options);
      options.dryRun = false;
      const Collected done = runCheck(after, options);
      unreadableNames.clear();
      EXPECT_EQ(done.lines(), scenario.run);
      EXPECT_EQ(asRun(predicted.lines()), done.lines());
      EXPECT_EQ(predicted.tally.checked, done.tally.checked);
      EXPECT_EQ(predicted.tally.sidecarsRenamed, done.tally.sidecarsRenamed);
      for (const Row& row : done.rows) {
        if (row.action == Action::kRenamed) {
          EXPECT_TRUE(fs::exists(after.path() / row.newPath)) << row.newPath;
        }
      }
    }
  }
}

TEST(ScanCheck, AMissingOperandIsReportedAndTheOthersAreStillChecked) {
  TempFolder folder;
  folder.write("a.jpg", kGif);
  Options options;
  // The empty string fails like the missing name: each gives a complaint and no row.
  options.operands = {"fehlt", "", "a.jpg"};
  const Collected c = runCheck(folder, options);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"a.jpg renamed a.gif"}));
  ASSERT_EQ(c.complaints.size(), 2u);
  EXPECT_EQ(c.complaints[0], "typwacht: \u201Efehlt\u201C: nicht gefunden");
  // The successful rename of a.jpg doesn't lower the status: an operand that wasn't found still
  // gives 2.
  EXPECT_EQ(c.outcome.exitStatus, 2);
}

TEST(ScanCheck, EmptyFilesAreReportedAndDeletedOnlyWhenAsked) {
  TempFolder folder;
  folder.write("leer.jpg", "");
  Options options;
  EXPECT_EQ(runCheck(folder, options).lines(), (std::vector<std::string>{"./leer.jpg left empty"}));
  options.deleteEmpty = true;
  options.dryRun = true;
  EXPECT_EQ(runCheck(folder, options).lines(), (std::vector<std::string>{"./leer.jpg would-delete"}));
  EXPECT_TRUE(folder.exists("leer.jpg"));
  options.dryRun = false;
  const Collected c = runCheck(folder, options);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./leer.jpg deleted"}));
  EXPECT_EQ(c.outcome.exitStatus, 0);
  EXPECT_FALSE(folder.exists("leer.jpg"));
  // An empty operand of another name is skipped, never deleted.
  folder.write("notiz.txt", "");
  options.operands = {"notiz.txt"};
  EXPECT_EQ(runCheck(folder, options).lines(), (std::vector<std::string>{"notiz.txt skipped not-a-picture"}));
  EXPECT_TRUE(folder.exists("notiz.txt"));
}

TEST(ScanCheck, ANewNameTooLongForTheFolderLeavesTheFile) {
  TempFolder folder;
  const std::string stem(251, 'w');
  folder.write(stem + ".jpg", kWebp);  // 255 bytes; .webp would make 256
  const Collected c = runCheck(folder, Options{});
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0].reason, Reason::kNameTooLong);
  EXPECT_EQ(slashed(c.rows[0].newPath), "./" + stem + ".webp");
  EXPECT_TRUE(folder.exists(stem + ".jpg"));
}

// The race: between the check and the rename another program puts a
// different file under the name. That file is never renamed.
TEST(ScanCheck, AFilePutUnderTheNameBetweenCheckAndRenameIsNeverRenamed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows replaces no file that is open, and the examined file is held until its act "
                  "(win32_real_folder_test shows that)";
#endif
  TempFolder folder;
  folder.write("a.jpg", kPng);
  folder.write("a.jpg.xmp", "sidecar");
  folder.write("b.jpg", kPng);
  folder.write("leer.jpg", "");
  const BeforeAct swap = [&](std::string_view name) {
    if (name != "b.jpg") {
      folder.write("incoming", name == "leer.jpg" ? "GIF89a finished download" : "a photo of another program");
      fs::rename(folder / "incoming", folder / std::string(name));
    }
    return std::optional<os::ActResult>();
  };
  Options options;
  options.deleteEmpty = true;
  const Collected c = runCheck(folder, options, swap);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg left changed-meanwhile ./a.png", "./b.jpg renamed ./b.png",
                                                 "./leer.jpg left changed-meanwhile"}));
  EXPECT_EQ(c.outcome.exitStatus, 1);
  EXPECT_EQ(folder.read("a.jpg"), "a photo of another program");
  EXPECT_EQ(folder.read("a.jpg.xmp"), "sidecar");  // its picture stayed, so did it
  EXPECT_EQ(folder.read("leer.jpg"), "GIF89a finished download");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.jpg", "a.jpg.xmp", "b.png", "leer.jpg"}));
}

#ifndef _WIN32
// A file made again under the examined name between the probe and the act,
// with the same bytes and the same modification time (as `cp -p` makes it),
// is another file, never renamed or deleted in its place: the examined one
// is held until the act, so the file system cannot hand its number to the
// new one, as ext4 would hand out a number just freed.
TEST(ScanCheck, AFileMadeAgainUnderTheNameIsNeitherRenamedNorDeleted) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  folder.write("leer.jpg", "");
  const BeforeAct remake = [&](std::string_view name) {
    const fs::path path = folder / std::string(name);
    struct stat before {};
    EXPECT_EQ(stat(path.c_str(), &before), 0);
    const std::string bytes = folder.read(std::string(name));
    fs::remove(path);
    folder.write(std::string(name), bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return std::optional<os::ActResult>();
  };
  Options options;
  options.deleteEmpty = true;
  const Collected c = runCheck(folder, options, remake);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg left changed-meanwhile ./a.png",
                                                 "./leer.jpg left changed-meanwhile"}));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.jpg", "leer.jpg"}));
  EXPECT_EQ(folder.read("a.jpg"), kPng);
}


// When what a rename moved aside cannot go back, because another program
// took the name meanwhile, the row says where it stands now, and whose it
// is: another program's file that stood under the name, or the examined
// file itself, whose rename was refused.
TEST(ScanCheck, AFileThatCannotBePutBackIsToldWhereItStands) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  folder.write("b.jpg", kPng);
  os::setBetweenStepsForTesting([&](os::Step step, std::string_view name) {
    const bool a = name.starts_with("a.jpg"), b = name.starts_with("b.jpg");
    if (step == os::Step::kMove && a) {
      // Another program's finished download takes the name.
      folder.write("theirs", "theirs");
      fs::rename(folder / "theirs", folder / "a.jpg");
    }
    if (step == os::Step::kAct && b) folder.write("b.png", "another new name");
    if (step == os::Step::kPutBack && (a || b)) folder.write(a ? "a.jpg" : "b.jpg", "theirs again");
  });
  const Collected c = runCheck(folder, Options{});
  os::setBetweenStepsForTesting(nullptr);
  const std::string aside = os::asideName("a.jpg", 0), bAside = os::asideName("b.jpg", 0);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg left changed-meanwhile ./a.png", "./b.jpg left name-taken ./b.png"}));
  EXPECT_EQ(textLine(c.rows[0]), "./a.jpg: PNG, nicht umbenannt: inzwischen steht eine andere Datei unter dem Namen; "
                                 "die Datei, die ein anderes Programm unter den Namen gelegt hatte, steht jetzt unter ./" +
                                     aside);
  EXPECT_EQ(textLine(c.rows[1]), "./b.jpg: PNG, nicht umbenannt: ./b.png ist schon vergeben; die Datei selbst steht "
                                 "jetzt unter ./" + bAside);
  const nlohmann::json json = nlohmann::json::parse(jsonLine(c.rows[0]));
  EXPECT_EQ(json["now_at"], "./" + aside);
  EXPECT_EQ(json["now_at_is"], "other");
  EXPECT_EQ(nlohmann::json::parse(jsonLine(c.rows[1]))["now_at_is"], "examined");
  EXPECT_EQ(folder.read(aside), "theirs");
  EXPECT_EQ(folder.read(bAside), kPng);
  EXPECT_EQ(folder.read("a.jpg"), "theirs again");
  EXPECT_EQ(c.outcome.exitStatus, 1);
}
#endif

// A file gone between the folder read and its probe is skipped as gone,
// not left as unreadable.
TEST(ScanCheck, AFileGoneBeforeItsProbeIsGone) {
  TempFolder folder;
  folder.write("a.jpg", kGif);
  folder.write("b.jpg", kGif);
  beforeProbe = [&](std::string_view name) {
    if (name == "a.jpg") fs::remove(folder / "a.jpg");
  };
  Options options;
  options.verbose = true;
  options.jobs = 1;
  const Collected c = runCheck(folder, options);
  beforeProbe = nullptr;
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg skipped gone", "./b.jpg renamed ./b.gif"}));
  EXPECT_EQ(c.tally.skipped, 1u);
  EXPECT_EQ(c.outcome.exitStatus, 0);
}

#ifndef _WIN32
// Where the file system cannot rename without replacing, at every step of a
// rename or deletion another program renames its finished file over the
// name: it is never lost nor renamed, and what the check moved and could
// not put back is reported where it stands. A name of 255 bytes is renamed
// all the same, its aside name within the 255 bytes.
TEST(ScanCheck, WithoutARenameThatCannotReplaceNoFileOfAnotherProgramIsLost) {
  const std::string longStem(251, 'w');
  for (const os::Step step : {os::Step::kMove, os::Step::kCheck, os::Step::kAct, os::Step::kPutBack}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder folder;
    folder.write("a.jpg", kPng);
    folder.write("leer.jpg", "");
    folder.write(longStem + ".jpg", kGif);
    std::vector<std::string> arrived;
    os::setNoReplaceRefusedForTesting(true);
    os::setBetweenStepsForTesting([&](os::Step at, std::string_view acted) {
      // The name of the act, whatever name the step is about.
      const std::string name = acted.starts_with("leer.jpg") ? "leer.jpg" : acted.starts_with("a.") ? "a.jpg" : "";
      if (at != step || name.empty() || std::find(arrived.begin(), arrived.end(), name) != arrived.end()) return;
      folder.write("download.part", "theirs: " + name);
      fs::rename(folder / "download.part", folder / name);
      arrived.push_back(name);
    });
    Options options;
    options.deleteEmpty = true;
    const Collected c = runCheck(folder, options);
    os::setBetweenStepsForTesting(nullptr);
    os::setNoReplaceRefusedForTesting(false);
    std::map<std::string, std::string> reported;
    for (const Row& row : c.rows) {
      reported[slashed(row.path)] = std::string(actionWord(row.action)) + " " + std::string(reasonWord(row.reason));
      EXPECT_TRUE(row.nowAt.empty()) << row.nowAt;
    }
    for (const std::string& name : arrived) EXPECT_EQ(folder.read(name), "theirs: " + name) << name;
    EXPECT_EQ(reported["./" + longStem + ".jpg"], "renamed ");
    EXPECT_TRUE(folder.exists(longStem + ".gif"));
    const bool aArrived = std::find(arrived.begin(), arrived.end(), "a.jpg") != arrived.end();
    if (!aArrived) {
      EXPECT_EQ(reported["./a.jpg"], "renamed ");
      EXPECT_EQ(folder.read("a.png"), kPng);
    }
    for (const std::string& name : folder.names())
      EXPECT_TRUE(name == "a.jpg" || name == "a.png" || name == "leer.jpg" || name == longStem + ".gif") << name;
  }
}
#endif

// -r stays on the operand's file system and never goes round in a loop
// (a bind mount of a folder above): a subfolder said to be on another
// device, or to be the folder it is in, is not walked.
TEST(ScanCheck, TheWalkStaysOnTheOperandsFileSystemAndOutOfLoops) {
  TempFolder folder;
  folder.write("a.jpg", kGif);
  for (const char* sub : {"karte", "schleife", "unten"}) {
    fs::create_directory(folder / sub);
    folder.write(std::string(sub) + "/b.jpg", kGif);
  }
  Collected collected;
  CollectingReport report(collected);
  Access access;
  static const BeforeAct none = [](std::string_view) { return std::optional<os::ActResult>(); };
  access.kindOf = [&](std::string_view) { return kindOfPath(folder.path().string()); };
  access.openFolder = [&](std::string_view) -> Result<std::unique_ptr<RealFolder>> {
    // The operand's folder hands out subfolders whose identity the test
    // decides: it wraps them again one level down.
    class Root : public HookedFolder {
     public:
      using HookedFolder::HookedFolder;
      // A probing thread may open the subfolders: its copy decides alike.
      Result<std::unique_ptr<RealFolder>> forThisThread() const override {
        auto copy = HookedFolder::forThisThread();
        if (!copy.ok() || copy.value == nullptr) return copy;
        return {std::make_unique<Root>(std::move(copy.value), none), FileError::kNone};
      }
      Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
        auto sub = HookedFolder::openFolder(name);
        if (!sub.ok()) return sub;
        auto* hooked = static_cast<HookedFolder*>(sub.value.get());
        if (name == "karte") hooked->idOverride_ = FileId{id().device + 1, 2};
        if (name == "schleife") hooked->idOverride_ = id();
        return sub;
      }
    };
    auto real = openRealFolder(folder.path().string(), wantsLongerHead);
    return {std::make_unique<Root>(std::move(real.value), none), FileError::kNone};
  };
  Options options;
  options.recursive = true;
  options.dryRun = true;
  options.operands = {"x"};
  check(options, report, access);
  std::vector<std::string> paths;
  for (const Row& row : collected.rows) paths.push_back(slashed(row.path));
  EXPECT_EQ(paths, (std::vector<std::string>{"x/a.jpg", "x/unten/b.jpg"}));
}

// What the system refuses (no permission, a read-only medium, a file held
// open, a name too long for the file system) leaves the file, with the
// reason; the check goes on with the next one.
TEST(ScanCheck, RefusalsOfTheSystemLeaveTheFileWithTheirReason) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  folder.write("b.jpg", kPng);
  folder.write("c.jpg", kPng);
  folder.write("d.jpg", kPng);
  folder.write("leer.jpg", "");
  const BeforeAct refuse = [](std::string_view name) -> std::optional<os::ActResult> {
    if (name == "a.jpg") return os::ActResult{FileError::kAccessRefused};
    if (name == "b.jpg") return os::ActResult{FileError::kSharingConflict};
    if (name == "c.jpg") return os::ActResult{FileError::kNameTooLong};
    if (name == "leer.jpg") return os::ActResult{FileError::kReadOnly};
    return std::nullopt;
  };
  Options options;
  options.deleteEmpty = true;
  const Collected c = runCheck(folder, options, refuse);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg left refused ./a.png", "./b.jpg left refused ./b.png",
                                                 "./c.jpg left name-too-long ./c.png", "./d.jpg renamed ./d.png",
                                                 "./leer.jpg left refused"}));
  EXPECT_EQ(c.rows[0].error, FileError::kAccessRefused);
  EXPECT_EQ(c.rows[1].error, FileError::kSharingConflict);
  EXPECT_EQ(c.rows[4].error, FileError::kReadOnly);
  EXPECT_EQ(c.outcome.exitStatus, 1);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.png", "leer.jpg"}));
}

// A symbolic link or a folder named like a sidecar is none: it stays under
// its name when the picture is renamed, and the link is never followed.
TEST(ScanCheck, ALinkOrAFolderNamedLikeASidecarIsNotTakenAlong) {
  TempFolder folder;
  folder.write("IMG_1.JPG", kPng);
  folder.write("ziel.txt", "the link's target");
  std::error_code linked;
  fs::create_symlink("ziel.txt", folder / "IMG_1.JPG.xmp", linked);
  if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
  fs::create_directory(folder / "IMG_1.JPG.json");
  folder.write("IMG_1.JPG.json/inside", "kept");
  for (const bool dryRun : {true, false}) {
    Options options;
    options.dryRun = dryRun;
    const Collected c = runCheck(folder, options);
    EXPECT_EQ(c.lines(), (std::vector<std::string>{dryRun ? "./IMG_1.JPG would-rename ./IMG_1.PNG"
                                                          : "./IMG_1.JPG renamed ./IMG_1.PNG"}));
    EXPECT_EQ(c.tally.sidecarsRenamed + c.tally.sidecarsLeft, 0u);
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"IMG_1.JPG.json", "IMG_1.JPG.xmp", "IMG_1.PNG", "ziel.txt"}));
  EXPECT_TRUE(fs::is_symlink(folder / "IMG_1.JPG.xmp"));
  EXPECT_EQ(fs::read_symlink(folder / "IMG_1.JPG.xmp"), "ziel.txt");
  EXPECT_EQ(folder.read("ziel.txt"), "the link's target");
  EXPECT_EQ(folder.read("IMG_1.JPG.json/inside"), "kept");
}

// A real folder whose subfolders "zu" and "weg" cannot be opened (refused;
// removed since the folder was read) and whose "kaputt" opens but cannot be
// read.
class Barred : public HookedFolder {
 public:
  Barred(std::unique_ptr<RealFolder> real, const BeforeAct& none, bool unreadable = false)
      : HookedFolder(std::move(real), none), none_(none), unreadable_(unreadable) {}
  FileError read(EntrySink& sink) const override {
    if (unreadable_) return FileError::kIoError;
    return HookedFolder::read(sink);
  }
  // The copy a probing thread reads is as unreadable.
  Result<std::unique_ptr<RealFolder>> forThisThread() const override {
    auto copy = HookedFolder::forThisThread();
    if (!copy.ok() || copy.value == nullptr) return copy;
    return {std::make_unique<Barred>(std::move(copy.value), none_, unreadable_), FileError::kNone};
  }
  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    if (name == "zu") return {nullptr, FileError::kAccessRefused};
    if (name == "weg") return {nullptr, FileError::kNotFound};
    auto sub = HookedFolder::openFolder(name);
    if (!sub.ok() || name != "kaputt") return sub;
    return {std::make_unique<Barred>(std::move(sub.value), none_, true), FileError::kNone};
  }

 private:
  const BeforeAct& none_;
  bool unreadable_;
};

// A folder that cannot be walked, an operand folder or one under -r, gets
// a row of its own in the report and the JSON, counts in folders_left, and
// leaves the check with status 1; so does an operand file whose folder
// cannot be opened. Nothing goes to standard error for them.
TEST(ScanCheck, AFolderThatCannotBeWalkedGetsARowAndLeavesStatusOne) {
  TempFolder folder;
  for (const char* sub : {"sub", "sub/kaputt", "sub/unten", "sub/weg", "sub/zu", "privat"})
    fs::create_directory(folder / sub);
  for (const char* picture : {"sub/a.gif", "sub/unten/b.gif", "sub/kaputt/c.gif", "c.gif", "privat/x.gif"})
    folder.write(picture, kGif);
  const std::string base = folder.path().string() + "/";
  const BeforeAct none = [](std::string_view) { return std::optional<os::ActResult>(); };
  std::vector<std::string> complaints;
  Access access;
  access.kindOf = [&](std::string_view path) { return kindOfPath(base + std::string(path)); };
  access.openFolder = [&](std::string_view path) -> Result<std::unique_ptr<RealFolder>> {
    if (path == "privat") return {nullptr, FileError::kAccessRefused};
    auto real = openRealFolder(base + std::string(path), wantsLongerHead);
    if (!real.ok()) return real;
    return {std::make_unique<Barred>(std::move(real.value), none), FileError::kNone};
  };
  access.complain = [&](std::string_view line) { complaints.emplace_back(line); };
  Options options;
  options.recursive = true;
  options.operands = {"sub", "privat", "c.gif", "privat/x.gif"};

  struct Text : Sink {
    std::string text;
    bool write(std::string_view line) override {
      text += line;
      return true;
    }
    bool flush() override { return true; }
  };
  Text text;
  const auto textReport = makeTextReport(text, false, "\n");
  EXPECT_EQ(check(options, *textReport, access).exitStatus, 1);
  EXPECT_EQ(slashed(text.text),
            "sub/kaputt: Ordner nicht lesbar (Ein-/Ausgabefehler), belassen\n"
            "sub/weg: Ordner nicht mehr da, belassen\n"
            "sub/zu: Ordner nicht lesbar (Zugriff verweigert), belassen\n"
            "privat: Ordner nicht lesbar (Zugriff verweigert), belassen\n"
            "privat/x.gif: nicht lesbar (Zugriff verweigert), belassen\n"
            "Geprüft: 4 - in Ordnung: 3, umbenannt: 0, gelöscht: 0, belassen: 1 (nicht lesbar: 1), "
            "Ordner belassen: 4 (nicht lesbar: 3, verschwunden: 1)\n");

  Text lines;
  const auto jsonReport = makeJsonReport(lines);
  EXPECT_EQ(check(options, *jsonReport, access).exitStatus, 1);
  std::vector<nlohmann::json> rows;
  for (std::size_t at = 0, end; (end = lines.text.find('\n', at)) != std::string::npos; at = end + 1) {
    rows.push_back(nlohmann::json::parse(lines.text.substr(at, end - at)));
    if (rows.back().contains("path")) rows.back()["path"] = slashed(rows.back()["path"].get<std::string>());
  }
  const auto folderRow = [](const char* path, const char* reason) {
    return nlohmann::json{{"path", path}, {"type", nullptr}, {"action", "left"}, {"reason", reason}, {"folder", true}};
  };
  ASSERT_EQ(rows.size(), 9u) << lines.text;
  EXPECT_EQ(rows[0]["path"], "sub/a.gif");
  EXPECT_EQ(rows[1], folderRow("sub/kaputt", "unreadable"));
  EXPECT_EQ(rows[2]["path"], "sub/unten/b.gif");
  EXPECT_EQ(rows[3], folderRow("sub/weg", "gone"));
  EXPECT_EQ(rows[4], folderRow("sub/zu", "unreadable"));
  EXPECT_EQ(rows[5], folderRow("privat", "unreadable"));
  EXPECT_EQ(rows[6]["path"], "c.gif");
  EXPECT_EQ(rows[7], nlohmann::json::parse(R"({"path": "privat/x.gif", "type": null, "action": "left",
                                                "reason": "unreadable"})"));
  EXPECT_EQ(rows[8]["summary"]["folders_left"], 4);
  EXPECT_EQ(rows[8]["summary"]["left"], 1);
  EXPECT_EQ(rows[8]["summary"]["reasons"], nlohmann::json::parse(R"({"unreadable": 4, "gone": 1})"));
  EXPECT_EQ(complaints, std::vector<std::string>{});

  // The folders alone leave it so, every file being in order.
  options.operands = {"sub"};
  Text alone;
  const auto aloneReport = makeTextReport(alone, false, "\n");
  EXPECT_EQ(check(options, *aloneReport, access).exitStatus, 1) << alone.text;
}

// A file named as an operand in a folder that is named too but cannot be
// read is still checked by its name (and left, as no rename can be checked
// against the folder's names); the folder has its row.
TEST(ScanCheck, AFileNamedInAFolderThatCannotBeReadIsCheckedByItsName) {
  TempFolder folder;
  fs::create_directory(folder / "kaputt");
  folder.write("kaputt/a.jpg", kGif);
  folder.write("kaputt/b.jpg", kGif);
  const std::string base = folder.path().string() + "/";
  const BeforeAct none = [](std::string_view) { return std::optional<os::ActResult>(); };
  Access access;
  access.kindOf = [&](std::string_view path) { return kindOfPath(base + std::string(path)); };
  access.openFolder = [&](std::string_view path) -> Result<std::unique_ptr<RealFolder>> {
    auto real = openRealFolder(base + std::string(path), wantsLongerHead);
    if (!real.ok()) return real;
    return {std::make_unique<Barred>(std::move(real.value), none, path == "kaputt"), FileError::kNone};
  };
  Collected collected;
  CollectingReport report(collected);
  Options options;
  options.operands = {"kaputt", "kaputt/a.jpg"};
  EXPECT_EQ(check(options, report, access).exitStatus, 1);
  EXPECT_EQ(collected.lines(),
            (std::vector<std::string>{"kaputt left unreadable", "kaputt/a.jpg left refused kaputt/a.gif"}));
  EXPECT_TRUE(folder.exists("kaputt/a.jpg"));
}

// Ctrl-C between two files: the check stops there, reports the summary so
// far, and nothing after that file is touched.
TEST(ScanCheck, CtrlCStopsBetweenTwoFilesWithTheSummarySoFar) {
  TempFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) folder.write(name, kGif);
  fs::create_directory(folder / "sub");
  folder.write("sub/f.jpg", kGif);
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    Options options;
    options.recursive = true;
    options.jobs = jobs;
    const Collected c = runCheck(
        folder, options, [](std::string_view) { return std::optional<os::ActResult>(); }, [](const Row& row) {
      if (slashed(row.path) == "./b.jpg") requestInterrupt();
    });
    clearInterruptRequest();
    EXPECT_TRUE(c.outcome.interrupted);
    EXPECT_TRUE(c.interrupted);
    EXPECT_EQ(c.lines(), (std::vector<std::string>{"./a.jpg renamed ./a.gif", "./b.jpg renamed ./b.gif"}));
    EXPECT_EQ(c.tally.renamed, 2u);
    EXPECT_TRUE(folder.exists("c.jpg"));
    EXPECT_TRUE(folder.exists("sub/f.jpg"));
    // The next run goes on where this one stopped.
    fs::rename(folder / "a.gif", folder / "a.jpg");
    fs::rename(folder / "b.gif", folder / "b.jpg");
  }
}

// The check stops (Ctrl-C, or output that cannot be written) while a probe
// of a later file is under way on another thread, one of the folder read
// ahead of the one being told: it waits for that probe before its summary,
// reports no row after the stop, and says why it ended.
TEST(ScanCheck, AStopWhileProbesAreUnderWayWaitsForThemAndReportsNoLaterRow) {
  TempFolder folder;
  constexpr int kFiles = 200;
  fs::create_directory(folder / "a");
  fs::create_directory(folder / "b");
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s/p%04d.gif", i <= 46 ? "a" : "b", i);
    folder.write(name, kGif);
  }
  // The rows of a (up to p0046) come; the probe of a file of b from p0048
  // on is held on a probing thread until the stop is under way.
  constexpr int kStopAfter = 46, kHeldFrom = 48;
  for (const bool outputFails : {false, true}) {
    SCOPED_TRACE(outputFails ? "output fails" : "Ctrl-C");
    Gate held, stopping;
    std::atomic<bool> holding{false};
    std::atomic<int> underWay{0};
    bool ended = false;
    const std::thread::id caller = std::this_thread::get_id();
    Watch watch;
    watch.probe = [&](std::string_view name, bool ended) {
      if (ended) {
        --underWay;
        return;
      }
      ++underWay;
      if (std::stoi(std::string(name.substr(1, 4))) < kHeldFrom) return;
      if (std::this_thread::get_id() == caller) {
        // The caller probes ahead only once a thread holds a probe.
        held.wait();
      } else if (!holding.exchange(true)) {
        held.open();
        stopping.wait();
      }
    };
    watch.atEnd = [&] {
      ended = true;
      EXPECT_EQ(underWay.load(), 0) << "a probe outlives the run";
    };
    char stopPath[24];
    std::snprintf(stopPath, sizeof stopPath, "./a/p%04d.gif", kStopAfter);
    if (outputFails) watch.failAt = stopPath;
    const ScopedPoolSeam seam([&](os::PoolStep step, std::size_t) {
      if (step == os::PoolStep::kStopping) stopping.open();
    });
    Options options;
    options.jobs = 4;
    options.recursive = true;
    const Collected c = runCheck(
        folder, options, [](std::string_view) { return std::optional<os::ActResult>(); },
        [&](const Row& row) {
          // The stop comes only once a probe ahead is held.
          if (slashed(row.path) == "./a/p0000.gif") held.wait();
          if (slashed(row.path) == stopPath && !outputFails) requestInterrupt();
        },
        &watch);
    clearInterruptRequest();
    EXPECT_TRUE(holding.load());
    EXPECT_TRUE(ended);
    ASSERT_EQ(c.rows.size(), std::size_t{kStopAfter + 1});
    EXPECT_EQ(slashed(c.rows.back().path), stopPath);
    if (outputFails) {
      EXPECT_EQ(c.outcome.exitStatus, 2);
      ASSERT_EQ(c.complaints.size(), 1u);
      EXPECT_NE(c.complaints[0].find("Ausgabe"), std::string::npos) << c.complaints[0];
    } else {
      EXPECT_TRUE(c.outcome.interrupted);
      EXPECT_TRUE(c.interrupted);
      EXPECT_EQ(c.tally.checked, std::size_t{kStopAfter + 1});
    }
  }
}

// A stop request (SIGTERM here) that comes while a picture is being
// renamed stops the check only after its sidecars went with it: no pair is
// split, and the next picture is not touched.
TEST(ScanCheck, AStopDuringARenameComesAfterTheSidecars) {
  TempFolder folder;
  for (const char* name : {"IMG_1.JPG", "IMG_2.JPG"}) {
    folder.write(name, kPng);
    folder.write(std::string(name) + ".xmp", "x");
    folder.write(std::string(name) + ".aae", "x");
  }
  os::setBetweenStepsForTesting([](os::Step step, std::string_view name) {
    if (step == os::Step::kAct && name.starts_with("IMG_1.JPG") && name.find(".xmp") == std::string_view::npos &&
        name.find(".aae") == std::string_view::npos)
      requestStop(StopRequest::kTerminate);
  });
  const Collected c = runCheck(folder, Options{});
  os::setBetweenStepsForTesting(nullptr);
  clearInterruptRequest();
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"./IMG_1.JPG renamed ./IMG_1.PNG",
                                                 "./IMG_1.JPG.aae renamed ./IMG_1.PNG.aae",
                                                 "./IMG_1.JPG.xmp renamed ./IMG_1.PNG.xmp"}));
  EXPECT_EQ(c.outcome.stop, StopRequest::kTerminate);
  EXPECT_EQ(c.ending.stop, StopRequest::kTerminate);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"IMG_1.PNG", "IMG_1.PNG.aae", "IMG_1.PNG.xmp", "IMG_2.JPG",
                                                      "IMG_2.JPG.aae", "IMG_2.JPG.xmp"}));
}

// Every row made is handed on before the next rename or deletion, so that
// the report is never behind the folder.
TEST(ScanCheck, EveryRowIsHandedOnBeforeTheNextAct) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  folder.write("a.jpg.xmp", "x");
  folder.write("b.jpg", "Einkaufsliste");
  folder.write("c.jpg", kGif);
  folder.write("leer.jpg", "");
  Collected* seen = nullptr;
  std::size_t acts = 0;
  const BeforeAct expectHandedOn = [&](std::string_view name) {
    ++acts;
    EXPECT_EQ(seen->handedOn, seen->rows.size()) << "before the act on " << name;
    return std::optional<os::ActResult>();
  };
  Collected collected;
  seen = &collected;
  CollectingReport report(collected);
  const std::string base = folder.path().string() + "/";
  Access access;
  access.openFolder = [&](std::string_view path) -> Result<std::unique_ptr<RealFolder>> {
    auto real = openRealFolder(base + std::string(path), wantsLongerHead);
    if (!real.ok()) return real;
    return {std::make_unique<HookedFolder>(std::move(real.value), expectHandedOn), FileError::kNone};
  };
  access.kindOf = [&](std::string_view path) { return kindOfPath(base + std::string(path)); };
  Options options;
  options.deleteEmpty = true;
  options.operands = {"."};
  check(options, report, access);
  EXPECT_EQ(acts, 4u);  // a.jpg, its sidecar, c.jpg, leer.jpg
  EXPECT_EQ(collected.rows.size(), 5u);
}

#ifndef _WIN32
// A line the check made reaches a pipe within about 200 ms, also while no
// other line and no act follows: the sink's clock is the test's, moved on
// between two files.
TEST(ScanCheck, ALineWaitsNoLongerThanAboutTwoHundredMilliseconds) {
  TempFolder folder;
  folder.write("a.jpg", "Einkaufsliste");  // a line
  for (const char* name : {"b.jpg", "c.jpg", "d.jpg"}) folder.write(name, kExif);  // no line each
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto now = std::chrono::steady_clock::time_point{};
  const auto sink = makeDescriptorSink(fds[1], false, [&] { return now; });
  const auto report = makeTextReport(*sink, false, "\n");
  std::string seenAtC, seenAtD;
  const auto readNow = [&] {
    std::string got;
    char buffer[512];
    for (pollfd ready{fds[0], POLLIN, 0}; poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  // Between the rows of b.jpg and c.jpg 250 ms pass: a seam between two
  // files, whenever the probes were made.
  struct Between final : Report {
    Report& real;
    std::function<void(const Row&)> before, after;
    explicit Between(Report& real) : real(real) {}
    bool row(const Row& row) override {
      before(row);
      const bool written = real.row(row);
      after(row);
      return written;
    }
    bool summary(const Tally& tally, bool dryRun, const Ending& ending) override {
      return real.summary(tally, dryRun, ending);
    }
    bool handOn() override { return real.handOn(); }
    bool keepUp() override { return real.keepUp(); }
    std::string_view unwritten() const override { return real.unwritten(); }
    bool hints(const Hints& hints) override { return real.hints(hints); }
  } between(*report);
  between.after = [&](const Row& row) {
    if (slashed(row.path) != "./b.jpg") return;
    seenAtC = readNow();
    now += std::chrono::milliseconds(250);
  };
  between.before = [&](const Row& row) {
    if (slashed(row.path) == "./d.jpg") seenAtD = readNow();
  };
  const std::string base = folder.path().string() + "/";
  const BeforeAct none = [](std::string_view) { return std::optional<os::ActResult>(); };
  Access access;
  access.openFolder = [&](std::string_view path) -> Result<std::unique_ptr<RealFolder>> {
    auto real = openRealFolder(base + std::string(path), wantsLongerHead);
    if (!real.ok()) return real;
    return {std::make_unique<HookedFolder>(std::move(real.value), none), FileError::kNone};
  };
  access.kindOf = [&](std::string_view path) { return kindOfPath(base + std::string(path)); };
  Options options;
  options.jobs = 1;
  options.operands = {"."};
  check(options, between, access);
  EXPECT_EQ(seenAtC, "");  // made a moment ago: it may wait
  EXPECT_EQ(seenAtD, "./a.jpg: unbekannter Inhalt (Text), belassen\n");
  close(fds[0]);
  close(fds[1]);
}
#endif

// A walk deeper than the folders it may hold open goes down and up again
// with at most that many open; a folder moved away on its way down is not
// taken for the one it came from: the folder above is found again by the
// names that led to it, checked, and its other subfolders are walked. At a
// depth of 68 the fifth level is the one just above those held open, found
// through the ".." of the sixth; at 100 down from the operand's folder.
TEST(ScanCheck, ADeepWalkHoldsFewFoldersOpenAndChecksTheWayUp) {
  for (const int depth : {68, 100}) {
    SCOPED_TRACE(depth);
    TempFolder folder;
    std::string path = "t";
    fs::create_directory(folder / path);
    for (int i = 1; i <= 5; ++i) {
      path += "/a";
      fs::create_directory(folder / path);
    }
    const std::string fifth = path;
    fs::create_directory(folder / (fifth + "/z"));
    folder.write(fifth + "/z/seite.jpg", kGif);
    for (int i = 6; i <= depth; ++i) {
      path += "/a";
      fs::create_directory(folder / path);
    }
    folder.write(path + "/unten.jpg", kPng);
#ifndef _WIN32
    const auto openDescriptors = [] {
      std::size_t count = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
      return count;
    };
    const std::size_t before = openDescriptors();
    std::size_t atTheBottom = 0;
#endif
    beforeProbe = [&](std::string_view name) {
      if (name != "unten.jpg") return;
#ifndef _WIN32
      atTheBottom = openDescriptors();
      // The sixth level, with all below it, moves elsewhere: its ".." is
      // no longer the fifth.
      fs::rename(folder / (fifth + "/a"), folder / "woanders");
#endif
    };
    Options options;
    options.recursive = true;
    options.dryRun = true;
    options.jobs = 1;
    options.operands = {"t"};
    const Collected c = runCheck(folder, options);
    beforeProbe = nullptr;
    EXPECT_EQ(c.lines(), (std::vector<std::string>{path + "/unten.jpg would-rename " + path + "/unten.png",
                                                   fifth + "/z/seite.jpg would-rename " + fifth + "/z/seite.gif"}));
    EXPECT_EQ(c.tally.foldersLeft, 0u);
#ifndef _WIN32
    EXPECT_LE(atTheBottom, before + 64 + 4);  // 64 folders, and the probe's own
#endif
  }
}

#ifndef _WIN32
// Far fewer descriptors than files to probe and folders to walk (a soft
// limit of 48, less what the test holds): a folder of mislabelled
// downloads and a walk 60 folders deep are checked whole with eight jobs,
// every file renamed, no folder left unread.
TEST(ScanCheck, AFolderThatNeedsMoreProbesThanDescriptorsIsCheckedWhole) {
  TempFolder folder;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "download%03d.jpg", i);
    folder.write(name, kPng);
    expected.push_back("./" + std::string(name) + " renamed ./" + std::string(name).substr(0, 11) + ".png");
  }
  std::string path = "tief";
  fs::create_directory(folder / path);
  for (int i = 0; i < 60; ++i) {
    path += "/d";
    fs::create_directory(folder / path);
  }
  folder.write(path + "/unten.jpg", kGif);
  expected.push_back("./" + path + "/unten.jpg renamed ./" + path + "/unten.gif");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  few.rlim_cur = 48;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  Options options;
  options.recursive = true;
  options.jobs = 8;
  const Collected c = runCheck(folder, options);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(c.lines(), expected);
  EXPECT_EQ(c.tally.foldersLeft, 0u);
  EXPECT_EQ(c.outcome.exitStatus, 0);
}
#endif

}  // namespace
}  // namespace tw::scan
