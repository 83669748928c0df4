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
#include "texts.h"

// GCC takes the free of the replaced deletes, once inlined, for a mismatch
// with the operator new it sees.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Allocations still allowed; negative: no limit.
long allowedAllocations = -1;

void* allocate(std::size_t size) {
  if (allowedAllocations == 0) return nullptr;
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

}  // namespace
}  // namespace tw
