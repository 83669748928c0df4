// Whole runs, in this process with the real folder and the real
// interpreter, in which memory runs out at every allocation in turn: this
// test program replaces the global operator new, and from the n-th call on
// every allocation fails. Each such run stops with a memory failure at a
// position token of the place that ran out, and loses nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>

#include "core/failure.h"
#include "dos/dos_view.h"
#include "e2e.h"
#include "fakes.h"
#include "platform/command_runner.h"
#include "platform/folder.h"
#include "platform/start_names.h"
#include "run/run_sequence.h"
#include "scan/check.h"
#include "scan/picture_type.h"
#include "texts.h"

// GCC takes the free of the replaced deletes, once inlined, for a mismatch
// with the operator new it sees.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Allocations still allowed; negative: no limit.
long allowedAllocations = -1;
// Only the allocation that allowedAllocations reaches fails; those after
// it are allowed again (a shortage that passes, as when other programs give
// memory back). Set when it failed.
bool failOnlyOnce = false;
bool ranShort = false;

void* allocate(std::size_t size) {
  if (allowedAllocations == 0) {
    if (failOnlyOnce) {
      allowedAllocations = -1;
      ranShort = true;
    }
    return nullptr;
  }
  if (allowedAllocations > 0) --allowedAllocations;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

using namespace tw::testing;

// A run of the whole program in `folder` with at most `allowed` allocations
// (negative: no limit); what it printed. With `keptNames`, the folder's
// names are read and watched before the run, as the program's start does,
// and kept for the freeze, which then runs short in bringing them up to
// date.
// How often the last run read the folder in this process (after the start's
// read, with `keptNames`).
std::uint64_t readsOfTheRun = 0;

std::string runWithMemory(const TempFolder& folder, long allowed, bool keptNames = false) {
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  FakeTerminal terminal;
  terminal.out.reserve(1 << 16);  // the record of the output needs no allocation of its own
  {
    Console console(terminal);
    const std::unique_ptr<CommandRunner> commands = makeCommandRunner(console);
    std::unique_ptr<StartNames> start;
    if (keptNames) {
      const Result<dos::DosView> here = dos::DosView::openCurrent();
      start = StartNames::begin(here.value);
      if (start != nullptr && start->watching()) start->read(here.value, [](std::string_view) {});
    }
    const std::unique_ptr<RunFolder> files = makeFolder(nullptr, std::move(start));
    Platform platform{console, *commands, *files, *files};
    const std::uint64_t readsBefore = dos::folderReads();
    allowedAllocations = allowed;
    runProgram(platform);
    allowedAllocations = -1;
    readsOfTheRun = dos::folderReads() - readsBefore;
  }
  fs::current_path(before);
  return terminal.out;
}

// A folder with pictures of each fate: renamed, deleted, left alone; with
// names short enough to be kept in place and long ones that are not.
void fill(const TempFolder& folder) {
  folder.write("urlaub.jpg", gifBytes() + "urlaub");
  folder.write("sonnenuntergang-2026.jpg", gifBytes() + "sonne");
  folder.write("leer.gif", "");
  folder.write("logo.gif", gifBytes() + "logo");
  folder.write("sommerurlaub-am-meer.gif", gifBytes() + "meer");
  folder.write("beach day.jpeg", jfifBytes() + "beach");
}

// Every shortage of a whole run, in turn, with the folder read again at the
// freeze or with the names kept from the start.
void expectEveryShortageToStopTheRunAtThePlaceThatRanOut(bool keptNames) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  std::string whole;
  {
    TempFolder folder;
    fill(folder);
    whole = runWithMemory(folder, -1, keptNames);
  }
  if (keptNames) {
    // The names kept save the run both its reads of the folder: the look
    // for the join before COPY, and the freeze's.
    const std::uint64_t kept = readsOfTheRun;
    TempFolder folder;
    fill(folder);
    runWithMemory(folder, -1);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(kept + 2, readsOfTheRun);
  }
  ASSERT_TRUE(whole.ends_with("davon wurden 2 Dateien korrigiert.\r\n")) << whole;

  const std::set<std::string> memoryMessages = {std::string(messageText(FailureCode::kOutOfMemory)),
                                                std::string(messageText(FailureCode::kOutOfStringSpace))};
  std::map<std::string, int> tokens;  // each place that ran out, and how often
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    TempFolder folder;
    fill(folder);
    const std::string out = runWithMemory(folder, allowed, keptNames);
    const std::size_t tail = out.find(kStopTail);
    if (tail == std::string::npos) {
      // Enough memory for the whole run at last.
      EXPECT_EQ(out, whole);
      break;
    }
    const std::size_t messageStart = out.rfind("\r\n", tail) + 2;
    const std::string message = out.substr(messageStart, tail - messageStart);
    const std::string token = out.substr(tail + kStopTail.size(), 9);
    // The combined listing that cannot be opened, for any reason but the
    // few named otherwise, is a file not found.
    if (token == "0003:0001") {
      EXPECT_EQ(message, messageText(FailureCode::kFileNotFound));
    } else {
      EXPECT_TRUE(memoryMessages.count(message)) << out;
    }
    EXPECT_TRUE(isPositionToken(token) && out.ends_with(token + "\r\n")) << out;
    ++tokens[token];
    // Nothing with content is lost: each picture has its content under its
    // old name or its new one.
    for (const auto& [base, content] : {std::pair{"urlaub", "urlaub"}, {"sonnenuntergang-2026", "sonne"}}) {
      const std::string jpg = base + std::string(".jpg");
      const std::string gif = base + std::string(".gif");
      EXPECT_TRUE(folder.exists(jpg) != folder.exists(gif)) << base;
      EXPECT_EQ(folder.read(folder.exists(jpg) ? jpg : gif), gifBytes() + content) << base;
    }
    EXPECT_EQ(folder.read("sommerurlaub-am-meer.gif"), gifBytes() + "meer");
    EXPECT_EQ(folder.read("logo.gif"), gifBytes() + "logo");
    EXPECT_EQ(folder.read("beach day.jpeg"), jfifBytes() + "beach");
    ASSERT_LT(allowed, 100000) << "the run never ended";
  }
  // The catch-all at the top of the run is for shortages no step expects.
  EXPECT_EQ(tokens.count("0001:0001"), 0u);
  std::set<std::string> units;
  for (const auto& [token, count] : tokens) units.insert(token.substr(0, 4));
  // The run sequence, listing reader, probe, verdict, summary and command
  // runner each ran out somewhere. (The listing collection deletes its
  // short names without asking for memory.)
  EXPECT_EQ(units, (std::set<std::string>{"0001", "0003", "0004", "0005", "0006", "0007"}));
  std::string seen;
  for (const auto& [token, count] : tokens) seen += token + " x" + std::to_string(count) + "\n";
  ::testing::Test::RecordProperty("tokens", seen);
}

TEST(OutOfMemory, EveryShortageStopsTheRunAtThePlaceThatRanOut) {
  expectEveryShortageToStopTheRunAtThePlaceThatRanOut(false);
}

TEST(OutOfMemory, WithTheNamesKeptFromTheStartEveryShortageStopsTheRunAtThePlaceThatRanOut) {
  expectEveryShortageToStopTheRunAtThePlaceThatRanOut(true);
}


// The extended check with a shortage of memory at each of its allocations
// in turn: it stops with the summary so far and status 2, never an abort;
// every rename and deletion it made is told, no picture is parted from its
// sidecars, nothing stays under a name of the program's own.
TEST(OutOfMemory, TheExtendedCheckStopsAtEveryShortageWithEveryActTold) {
  const std::string kPngBytes = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
  const auto fill = [&](const TempFolder& folder) {
    folder.write("a.jpg", kPngBytes);
    folder.write("a.jpg.json", "{}");
    folder.write("a.jpg.xmp", "<x/>");
    folder.write("b.jpg", gifBytes() + "b");
    folder.write("c.png", kPngBytes);
    folder.write("leer.jpg", "");
    folder.write("notiz.jpg", "Einkaufsliste");
    fs::create_directory(folder / "sub");
    folder.write("sub/d.jpg", kPngBytes);
    folder.write("sub/d.jpg.xmp", "<x/>");
  };
  // Output and complaints into room made beforehand: they need no memory.
  struct Text : scan::Sink {
    std::string text;
    bool write(std::string_view line) override {
      text += line;
      return true;
    }
    bool flush() override { return true; }
  };
  const auto run = [&](const TempFolder& folder, long allowed, std::string& out, std::string& errors) {
    Text sink;
    sink.text.reserve(1 << 16);
    errors.reserve(1 << 12);
    const std::string base = folder.path().string() + "/";
    scan::Access access;
    access.openFolder = [&](std::string_view path) { return openRealFolder(base + std::string(path), scan::wantsLongerHead); };
    access.kindOf = [&](std::string_view path) { return kindOfPath(base + std::string(path)); };
    access.complain = [&](std::string_view line) {
      errors += line;
      errors += '\n';
    };
    access.output = &sink;
    scan::Options options;
    options.recursive = true;
    options.deleteEmpty = true;
    options.jobs = 1;
    options.operands = {"."};
    failOnlyOnce = true;
    ranShort = false;
    allowedAllocations = allowed;
    const scan::Outcome outcome = scan::runCheck(options, access);
    allowedAllocations = -1;
    failOnlyOnce = false;
    out = sink.text;
    return outcome;
  };
  std::string whole, errors;
  {
    TempFolder folder;
    fill(folder);
    EXPECT_EQ(run(folder, -1, whole, errors).exitStatus, 1) << whole << errors;  // notiz.jpg is left
  }
  int shortages = 0;
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    ASSERT_LT(allowed, 100000) << "the check never ended";
    TempFolder folder;
    fill(folder);
    std::string out;
    errors.clear();
    const scan::Outcome outcome = run(folder, allowed, out, errors);
    if (!ranShort) {
      // Enough memory for the whole check at last.
      EXPECT_EQ(out, whole);
      break;
    }
    ++shortages;
    EXPECT_EQ(outcome.exitStatus, 2) << out;
    EXPECT_EQ(errors, "typwacht: zu wenig Speicher, Prüfung beendet\n");
    // The summary so far, unless not even the report could be begun.
    if (!out.empty() || folder.exists("a.png")) {
      EXPECT_NE(out.find("Abgebrochen (zu wenig Speicher), bis hierher:\nGeprüft: "), std::string::npos) << out;
    }
    // Every act told, no pair parted, nothing left aside.
    const auto told = [&](const std::string& line) { return out.find(line + "\n") != std::string::npos; };
    for (const std::string& picture : {std::string("a"), std::string("sub/d")}) {
      const bool renamed = folder.exists(picture + ".png");
      EXPECT_NE(renamed, folder.exists(picture + ".jpg")) << picture;
      EXPECT_EQ(folder.read(picture + (renamed ? ".png" : ".jpg")), kPngBytes) << picture;
      EXPECT_EQ(renamed, folder.exists(picture + ".png.xmp")) << picture;
      EXPECT_NE(renamed, folder.exists(picture + ".jpg.xmp")) << picture;
      if (renamed) {
        EXPECT_TRUE(told("./" + picture + ".jpg: PNG, umbenannt in ./" + picture + ".png")) << out;
        EXPECT_TRUE(told("./" + picture + ".jpg.xmp: Begleitdatei von ./" + picture + ".jpg, umbenannt in ./" +
                         picture + ".png.xmp"))
            << out;
      }
    }
    EXPECT_EQ(folder.exists("a.png"), folder.exists("a.png.json"));
    if (folder.exists("b.gif")) {
      EXPECT_TRUE(told("./b.jpg: GIF, umbenannt in ./b.gif")) << out;
    }
    if (!folder.exists("leer.jpg")) {
      EXPECT_TRUE(told("./leer.jpg: leer, gelöscht")) << out;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
      EXPECT_EQ(entry.path().filename().string().find(".typwacht-"), std::string::npos) << entry.path();
  }
  EXPECT_GT(shortages, 0);
}

}  // namespace
}  // namespace tw
