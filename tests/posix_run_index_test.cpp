// The run index's set of names: it may answer "maybe" for a name that is
// not taken, never "not taken" for one that is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e.h"
#include "platform/run_index.h"
#include "platform/start_names.h"

namespace tw {
namespace {

using testing::TempFolder;

// The DOS view of a test folder.
dos::DosView viewOf(const TempFolder& folder) {
  return dos::DosView(os::Fd(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

TEST(RunIndex, KnowsEveryNameOfTheFolderInEveryCase) {
  TempFolder folder;
  folder.write("DSC00002.JPG", "x");
  folder.write("urlaub.jpg", "x");
  folder.write("Urlaub.JPG", "x");
  folder.write("tab\tname.jpg", "x");  // not seen by DIR, but a name all the same
  ASSERT_EQ(mkfifo((folder.path() / "pipe.gif").c_str(), 0600), 0);
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  static const struct {
    const char* name;
    bool taken;
    bool once;
  } cases[] = {
      {"dsc00002.jpg", true, true},  {"DSC00002.JPG", true, true}, {"urlaub.jpg", true, false},
      {"TAB\tNAME.JPG", true, true}, {"PIPE.GIF", true, true},     {"dsc00002.gif", false, false},
      {"dsc00002.jp", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index->mayBeTaken(c.name), c.taken) << c.name;
    EXPECT_EQ(index->holdsOnce(c.name), c.once) << c.name;
  }
  index->add("Neu.gif");
  EXPECT_TRUE(index->mayBeTaken("NEU.GIF"));
  EXPECT_TRUE(index->holdsOnce("neu.gif"));
  index->add("NEU.GIF");
  EXPECT_FALSE(index->holdsOnce("neu.gif"));
}

// A set with no room left forgets its names rather than answer wrongly.
TEST(RunIndex, AFullSetAnswersMaybeForEveryName) {
  TempFolder folder;
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->mayBeTaken("frei.gif"));
  for (int i = 0; i < 1000; ++i) index->add("name" + std::to_string(i) + ".gif");
  EXPECT_TRUE(index->mayBeTaken("frei.gif"));
  EXPECT_TRUE(index->mayBeTaken("name1.gif"));
  EXPECT_FALSE(index->holdsOnce("name1.gif"));
}

// The examined file is handed over for one rename source only.
TEST(RunIndex, TheExaminedFileBelongsToItsRenameSource) {
  TempFolder folder;
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  index->setExamined("dsc.jpg", ExaminedName{"DSC.JPG", FileId{7, 9}});
  const auto examined = index->examinedFor("dsc.jpg");
  ASSERT_TRUE(examined);
  EXPECT_EQ(examined->name, "DSC.JPG");
  EXPECT_EQ(examined->id, (FileId{7, 9}));
  EXPECT_FALSE(index->examinedFor("DSC.JPG"));
  EXPECT_FALSE(index->examinedFor("dsc.jp"));
  index->clearExamined();
  EXPECT_FALSE(index->examinedFor("dsc.jpg"));
  // A name too long for any folder is not handed over at all.
  index->setExamined(std::string(300, 'a'), ExaminedName{"a", FileId{1, 1}});
  EXPECT_FALSE(index->examinedFor(std::string(300, 'a')));
}

// The interpreter's side checks what it is handed: sealed memory, the
// header, the folder, and the size of the set against the size of the file.
TEST(RunIndex, AttachTakesOnlyAnIndexOfTheSameFolder) {
  TempFolder folder;
  TempFolder other;
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  const std::string fd = std::to_string(index->descriptor());
  EXPECT_TRUE(RunIndex::attach(fd.c_str(), viewOf(folder)));
  EXPECT_FALSE(RunIndex::attach(fd.c_str(), viewOf(other)));
  EXPECT_FALSE(RunIndex::attach(nullptr, viewOf(folder)));
  struct stat st {};
  ASSERT_EQ(fstat(index->descriptor(), &st), 0);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  ASSERT_EQ(pread(index->descriptor(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  // The same bytes in a plain file, or in memory that can still shrink,
  // are no index; sealed, they are, unless damaged or cut short.
  enum class Holder { kPlainFile, kUnsealedMemory, kSealedMemory };
  const auto attachCopy = [&](const std::string& content, Holder holder) {
    int copy = -1;
    if (holder == Holder::kPlainFile) {
      const std::filesystem::path path = other / "copy";
      std::ofstream(path, std::ios::binary) << content;
      copy = open(path.c_str(), O_RDWR | O_CLOEXEC);
    } else {
      copy = memfd_create("copy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      EXPECT_EQ(pwrite(copy, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
      if (holder == Holder::kSealedMemory) {
        EXPECT_EQ(fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK), 0);
      }
    }
    const bool taken = RunIndex::attach(std::to_string(copy).c_str(), viewOf(folder)) != nullptr;
    close(copy);
    return taken;
  };
  EXPECT_TRUE(attachCopy(bytes, Holder::kSealedMemory));
  EXPECT_FALSE(attachCopy(bytes, Holder::kPlainFile));
  EXPECT_FALSE(attachCopy(bytes, Holder::kUnsealedMemory));
  std::string damaged = bytes;
  damaged[0] ^= 1;
  EXPECT_FALSE(attachCopy(damaged, Holder::kSealedMemory));
  EXPECT_FALSE(attachCopy(bytes.substr(0, bytes.size() - 8), Holder::kSealedMemory));
  EXPECT_FALSE(attachCopy(bytes.substr(0, 16), Holder::kSealedMemory));
}

// An index announced on a standard stream is none: descriptors 0 to 2
// belong to the terminal or redirections, and an interpreter started with
// its standard input, output or error on a real index (however it got
// there) must not write the index as if it were the program's. Each is
// put on the live index for the attempt, and put back afterwards.
TEST(RunIndex, AnIndexHandedOverOnAStandardStreamIsRefused) {
  TempFolder folder;
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  ASSERT_TRUE(RunIndex::attach(std::to_string(index->descriptor()).c_str(), viewOf(folder)));
  for (const int stream : {0, 1, 2}) {
    const int saved = dup(stream);
    ASSERT_GE(saved, 0) << stream;
    ASSERT_EQ(dup2(index->descriptor(), stream), stream);
    const bool taken = RunIndex::attach(std::to_string(stream).c_str(), viewOf(folder)) != nullptr;
    // Put back before anything is reported on it.
    ASSERT_EQ(dup2(saved, stream), stream);
    close(saved);
    EXPECT_FALSE(taken) << "descriptor " << stream;
  }
  // The same index on a descriptor above them is taken.
  const int above = fcntl(index->descriptor(), F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(above, 3);
  EXPECT_TRUE(RunIndex::attach(std::to_string(above).c_str(), viewOf(folder)));
  close(above);
}

// Another program of the same user holding the descriptor (through /proc)
// cannot cut the live index short under the mappings, which would end the
// program and its interpreter with SIGBUS.
TEST(RunIndex, NobodyCanCutTheLiveIndexShort) {
  TempFolder folder;
  folder.write("a.jpg", "x");
  auto index = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(index);
  const std::string path = "/proc/self/fd/" + std::to_string(index->descriptor());
  const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(ftruncate(other, 0), 0);
  EXPECT_EQ(errno, EPERM);
  // Nor unseal it: the seals themselves are sealed.
  EXPECT_NE(fcntl(other, F_ADD_SEALS, F_SEAL_WRITE), 0);
  close(other);
  EXPECT_TRUE(index->mayBeTaken("A.JPG"));
}

// The start of a run in `folder`: the names read once into the kept table
// and the index, the aliases fixed from the table beside the run.
struct RunStart {
  std::unique_ptr<RunIndex> index;  // outlives the names, whose thread fixes its aliases
  std::unique_ptr<StartNames> names;
};
RunStart startIn(const TempFolder& folder) {
  RunStart start;
  start.names = StartNames::begin(viewOf(folder));
  start.index = RunIndex::create(viewOf(folder), start.names.get());
  if (start.index) start.names->finishBeside(start.index.get());
  return start;
}

// The index tells every visible name the alias the start gave it, on the
// program's side once it has fixed them and on the interpreter's; it holds
// every alias given, and a name that comes later is fixed in its turn.
// Where the index was made without the start's table, there are none.
TEST(RunIndexAliases, TellTheAliasesTheStartGaveAndKeepThoseGivenLater) {
  TempFolder folder;
  for (const char* name : {"urlaub.jpg", "beach day.gif", "beach dbb.gif", "Foto.gif", "foto.GIF", "beachd~1.jpg"})
    folder.write(name, "x");
  ASSERT_EQ(mkfifo((folder.path() / "pipe.gif").c_str(), 0600), 0);
  const Result<dos::DosTable> fresh = viewOf(folder).read(dos::Detail::kNames);
  ASSERT_TRUE(fresh.ok());
  RunStart start = startIn(folder);
  ASSERT_TRUE(start.index);
  start.names->settle();
  const auto attached = RunIndex::attach(std::to_string(start.index->descriptor()).c_str(), viewOf(folder));
  ASSERT_TRUE(attached);
  for (RunIndex* side : {start.index.get(), attached.get()}) {
    ASSERT_TRUE(side->fixed());
    for (const dos::DosEntry& entry : fresh.value.entries()) {
      EXPECT_EQ(side->aliasOf(entry.name).value_or("(none)"), entry.alias) << entry.name;
      EXPECT_TRUE(side->mayBeGiven(entry.alias)) << entry.alias;
    }
    EXPECT_FALSE(side->aliasOf("pipe.gif")) << "a FIFO is no entry DIR sees";
    EXPECT_FALSE(side->aliasOf("URLAUB.JPG")) << "another name than the one there";
    for (const char* alias : {"NEU.GIF", "BEACHD~3.GIF", "FOTO~2.GIF"}) EXPECT_FALSE(side->mayBeGiven(alias)) << alias;
  }
  attached->fix("beach daa.gif", "BEACHD~3.GIF");
  attached->fix("neu.gif", "NEU.GIF");
  EXPECT_EQ(start.index->aliasOf("beach daa.gif").value_or("(none)"), "BEACHD~3.GIF");
  EXPECT_EQ(start.index->aliasOf("neu.gif").value_or("(none)"), "NEU.GIF");
  EXPECT_TRUE(start.index->mayBeGiven("BEACHD~3.GIF"));
  EXPECT_TRUE(start.index->mayBeGiven("NEU.GIF"));
  // What is no alias the rule gives that name is not taken.
  attached->fix("other.gif", "BEACHD~9.GIF");
  EXPECT_FALSE(start.index->aliasOf("other.gif"));
  EXPECT_FALSE(start.index->mayBeGiven("BEACHD~9.GIF"));

  const auto withoutStart = RunIndex::create(viewOf(folder));
  ASSERT_TRUE(withoutStart);
  EXPECT_FALSE(withoutStart->fixed());
  EXPECT_FALSE(withoutStart->aliasOf("urlaub.jpg"));
}

// True once the process `pid` waits for a lock (its system call is fcntl
// with F_SETLKW), as /proc tells of it.
bool waitsForALock(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string call;
  std::getline(in, call);
  return call.rfind(std::to_string(SYS_fcntl) + " ", 0) == 0;
}

// An interpreter that needs the aliases while the program still fixes them
// beside its first command waits until they are fixed, and then has them;
// one whose program ended without fixing them goes on without.
TEST(RunIndexAliases, AnInterpreterWaitsUntilTheProgramHasFixedThem) {
  TempFolder folder;
  folder.write("beach day.gif", "x");
  for (const bool fixes : {true, false}) {
    std::unique_ptr<StartNames> names = StartNames::begin(viewOf(folder));
    auto index = RunIndex::create(viewOf(folder), names.get());
    ASSERT_TRUE(index);
    ASSERT_FALSE(index->aliasesUnguarded());
    const std::string announced = std::to_string(index->descriptor());
    const pid_t child = fork();
    if (child == 0) {
      const auto attached = RunIndex::attach(announced.c_str(), viewOf(folder));
      const bool fixed = attached && attached->fixed();
      _exit(fixed && attached->aliasOf("beach day.gif") == "BEACHD~1.GIF" ? 0 : 1);
    }
    // The child is held until the program lets go (or ends at once, when
    // nothing holds it).
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && !waitsForALock(child)) {
      ended = waitpid(child, &status, WNOHANG);
      std::this_thread::yield();
    }
    dos::NameTable table;
    table.add("beach day.gif");
    table.finish();
    index->fixAliases(fixes ? &table : nullptr);
    if (ended == 0) ended = waitpid(child, &status, 0);
    ASSERT_EQ(ended, child);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, fixes ? 0 : 1) << fixes;
  }
}

}  // namespace
}  // namespace tw
