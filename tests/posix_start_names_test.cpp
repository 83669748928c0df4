// The names read at the program's start, which fix the run's aliases
// (through the run index) and are kept for the freeze after the listing
// (src/platform/start_names.cpp): taken, without a second read of the
// folder, whatever changed since, as long as the watch can tell what did;
// read afresh otherwise. Either way every name resolves to the file a table
// read afresh with the run's aliases would give it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#ifdef __linux__
#include <linux/magic.h>
#endif
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_view.h"
#include "e2e.h"
#include "platform/folder.h"
#include "platform/run_index.h"
#include "platform/start_names.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A folder of every kind of name the DOS view knows.
const char* const kFolder[] = {"urlaub.jpg",      "Foto.gif",       "foto.GIF",     "beach day.gif",
                               "beach dbb.gif",   "beachd~1.jpg",   "x.y.z.jpeg",   " lead.jpg",
                               "abcdefgh.jpeg",   "\xc3\xa4pfel.jpg", "ab+c;d.gif", "TW-GIF.TXT.bak"};

class StartNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(folder_.path());
    for (const char* name : kFolder) write(name);
    fs::create_directory(dir_ / "album.jpg");
    ASSERT_EQ(mkfifo((dir_ / "pipe.gif").c_str(), 0644), 0);
  }
  void TearDown() override { fs::current_path(before_); }

  void write(const std::string& name) const { std::ofstream(dir_ / name, std::ios::binary) << name; }

  // The start of a run in the current folder, as the program makes it: the
  // names watched and read, the run index made of them, the aliases fixed
  // beside the run.
  struct Start {
    std::unique_ptr<RunIndex> index;  // outlives the names, whose thread fixes its aliases
    std::unique_ptr<StartNames> names;
  };
  static Start startHere(std::set<std::string>* visited = nullptr) {
    Start start;
    const Result<dos::DosView> view = dos::DosView::openCurrent();
    EXPECT_TRUE(view.ok());
    start.names = StartNames::begin(view.value);
    if (start.names == nullptr) return start;
    if (visited != nullptr) {
      EXPECT_EQ(start.names->read(view.value, [&](std::string_view name) { visited->emplace(name); }),
                FileError::kNone);
      return start;
    }
    start.index = RunIndex::create(view.value, start.names.get());
    EXPECT_NE(start.index, nullptr);
    start.names->finishBeside(start.index.get());
    return start;
  }

  // Freezes `folder` and answers how many times that read the folder.
  static std::uint64_t readsOfFreeze(Folder& folder) {
    const std::uint64_t before = dos::folderReads();
    EXPECT_EQ(folder.freezeNames(), FileError::kNone);
    return dos::folderReads() - before;
  }

  // The current folder read as the run reads it: with its aliases.
  static dos::DosView runView(RunIndex* index) {
    Result<dos::DosView> view = dos::DosView::openCurrent();
    EXPECT_TRUE(view.ok());
    view.value.useRunAliases(index);
    return std::move(view.value);
  }

  // Every name, alias and letter case of them, and names of neither, open
  // through the frozen folder the file a table read afresh with the run's
  // aliases now resolves them to.
  static void expectResolvesAsTheRunsRead(Folder& folder, RunIndex* index) {
    const Result<dos::DosTable> fresh = runView(index).read();
    ASSERT_TRUE(fresh.ok());
    std::vector<std::string> asked = {"NONE.GIF", "BEACHD~3.GIF", "TW-GIF.TXT", "NEU.GIF"};
    for (const dos::DosEntry& entry : fresh.value.entries())
      for (const std::string& form : {entry.name, entry.alias})
        for (const std::string& cased : {form, upperAscii(form), lowerAscii(form)}) asked.push_back(cased);
    for (const std::string& name : asked) {
      const dos::DosEntry* want = fresh.value.resolve(name);
      Result<std::unique_ptr<OpenFile>> got = folder.open(name, OpenMode::kReadOnly);
      if (want == nullptr) {
        EXPECT_EQ(got.error, FileError::kNotFound) << name;
      } else if (want->isFolder) {
        EXPECT_EQ(got.error, FileError::kIsDirectory) << name;
      } else {
        ASSERT_TRUE(got.ok()) << name;
        EXPECT_EQ(got.value->id(), want->id) << name << " should be " << want->name;
      }
    }
  }

  const fs::path before_ = fs::current_path();
  testing::TempFolder folder_;
  const fs::path dir_ = folder_.path();
};

// What the run does between its start and the freeze, and what another
// program may do meanwhile: the kept names take it in whenever the watch
// can tell it, also what gives a name an alias another had, or would have
// had in a table read afresh: the aliases stay as the start fixed them.
TEST_F(StartNamesTest, KeptWhenTheWatchTellsWhatChangedAndReadAfreshOtherwise) {
  static const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool kept;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"the run's listings, joined and three of them deleted",
       [](const fs::path& dir) {
         for (const char* name : {"tw-gif.txt", "tw-jpeg.txt", "tw-jpg.txt", "typwacht.qua"})
           std::ofstream(dir / name) << "listing";
         for (const char* name : {"tw-gif.txt", "tw-jpeg.txt", "tw-jpg.txt"}) fs::remove(dir / name);
       },
       true},
      {"a valid 8.3 name added, and a link to a picture",
       [](const fs::path& dir) {
         std::ofstream(dir / "neu.gif") << "new";
         fs::create_symlink("urlaub.jpg", dir / "link.jpg");
       },
       true},
      {"a file with a generated alias before another's",
       [](const fs::path& dir) { std::ofstream(dir / "beach daa.gif") << "new"; }, true},
      {"a file named like another's alias", [](const fs::path& dir) { std::ofstream(dir / "BEACHD~2.GIF") << "x"; },
       true},
      {"a file with a generated alias deleted", [](const fs::path& dir) { fs::remove(dir / "beach day.gif"); },
       true},
      {"a picture renamed in another letter case",
       [](const fs::path& dir) { fs::rename(dir / "urlaub.jpg", dir / "URLAUB.JPG"); }, true},
      {"one of two twins deleted", [](const fs::path& dir) { fs::remove(dir / "Foto.gif"); }, true},
      {"more names than are taken in",
       [](const fs::path& dir) {
         for (std::size_t i = 0; i <= StartNames::kMostChanges; ++i)
           std::ofstream(dir / ("n" + std::to_string(i) + ".gif")) << "x";
       },
       false},
      {"the folder itself moved, and back",
       [](const fs::path& dir) {
         fs::rename(dir, dir.string() + ".moved");
         fs::rename(dir.string() + ".moved", dir);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder fresh;
    fs::current_path(fresh.path());
    for (const char* name : kFolder) std::ofstream(fresh.path() / name) << name;
    fs::create_directory(fresh.path() / "album.jpg");
    Start start = startHere();
    if (!start.names->watching()) GTEST_SKIP() << "no watch on this file system";
    c.change(fresh.path());
    std::unique_ptr<Folder> folder = makeFolder(start.index.get(), std::move(start.names));
    EXPECT_EQ(readsOfFreeze(*folder), c.kept ? 0u : 1u);
    expectResolvesAsTheRunsRead(*folder, start.index.get());
    fs::current_path(dir_);
  }
}

// The table is the start's, the folder the freeze's: a link or an entry of
// a kind the folder does not tell could be seen otherwise later without any
// entry changing, and another folder is not the one read (nor are the
// run's aliases its).
TEST_F(StartNamesTest, ReadAfreshForALinkInTheFolderOrAnotherFolder) {
  testing::TempFolder outside;
  fs::create_symlink(outside.path() / "target.gif", dir_ / "dangling.gif");
  Start start = startHere();
  if (!start.names->watching()) GTEST_SKIP() << "no watch on this file system";
  // What the link points to comes: no entry of this folder changes, but a
  // fresh read sees the link now.
  std::ofstream(outside.path() / "target.gif") << "GIF89a";
  std::unique_ptr<Folder> folder = makeFolder(start.index.get(), std::move(start.names));
  EXPECT_EQ(readsOfFreeze(*folder), 1u);
  expectResolvesAsTheRunsRead(*folder, start.index.get());

  fs::remove(dir_ / "dangling.gif");
  Start here = startHere();
  testing::TempFolder other;
  for (const char* name : kFolder) std::ofstream(other.path() / name) << "other";
  fs::current_path(other.path());
  std::unique_ptr<Folder> elsewhere = makeFolder(here.index.get(), std::move(here.names));
  EXPECT_EQ(readsOfFreeze(*elsewhere), 1u);
  expectResolvesAsTheRunsRead(*elsewhere, nullptr);
  fs::current_path(dir_);
}

// A change between the look at the changed names and the last look at the
// watch is not taken in unseen: the folder is read afresh.
TEST_F(StartNamesTest, AChangeWhileTheChangesAreLookedAtIsSeen) {
  Start start = startHere();
  if (!start.names->watching()) GTEST_SKIP() << "no watch on this file system";
  std::ofstream(dir_ / "tw-gif.txt") << "listing";
  start.names->whenLookedAt([&] { std::ofstream(dir_ / "beach daa.gif") << "new"; });
  std::unique_ptr<Folder> folder = makeFolder(start.index.get(), std::move(start.names));
  EXPECT_EQ(readsOfFreeze(*folder), 1u);
  expectResolvesAsTheRunsRead(*folder, start.index.get());
}

// Opens each of `names` through `folder` and expects what a resolve of
// the folder with the run's aliases gives it; answers how many times the
// opens read the folder.
std::uint64_t readsOfOpensAsTheRunsResolve(Folder& folder, RunIndex* index, const std::vector<std::string>& names) {
  Result<dos::DosView> view = dos::DosView::openCurrent();
  view.value.useRunAliases(index);
  std::uint64_t reads = 0;
  for (const std::string& name : names) {
    const std::uint64_t before = dos::folderReads();
    Result<std::unique_ptr<OpenFile>> got = folder.open(name, OpenMode::kReadOnly);
    reads += dos::folderReads() - before;
    const Result<dos::DosEntry> want = view.value.resolve(name);
    if (!want.ok()) {
      EXPECT_EQ(got.error, want.error) << name;
    } else if (want.value.isFolder) {
      EXPECT_EQ(got.error, FileError::kIsDirectory) << name;
    } else {
      EXPECT_TRUE(got.ok()) << name << " should be " << want.value.name;
      if (got.ok()) {
        EXPECT_EQ(got.value->id(), want.value.id) << name << " should be " << want.value.name;
      }
    }
  }
  return reads;
}

// Before the freeze (the join's stamp before COPY, the partial listings
// deleted), a name with no entry of exactly that name is told by the kept
// names, as a read with the run's aliases would resolve it, whenever they
// can tell; the folder is read when they cannot. Either way the table stays
// whole for the freeze.
TEST_F(StartNamesTest, BeforeTheFreezeANameIsResolvedByTheKeptNamesWhenTheyCanTell) {
  const std::vector<std::string> asked = {"typwacht.qua", "TYPWACHT.QUA", "Typwacht.qua", "foto.gif",
                                          "FOTO.GIF",     "BEACHD~1.GIF", "BEACHD~2.GIF", "urlaub.JPG",
                                          "ALBUM.JPG",    "NEU.GIF",      "PIPE.GIF"};
  const auto plant = [](const fs::path& file) {
    std::ofstream(file) << "LEER     GIF         0  22.12.26  11:37 leer.gif\r\n";
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  const std::function<void(const fs::path&)> nothing = [](const fs::path&) {};
  const testing::TempFolder outside;
  std::ofstream(outside.path() / "planted") << "planted";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    // Done after the names have been asked once, before they are asked again.
    std::function<void(const fs::path&)> later;
    bool kept;
  } cases[] = {
      {"nothing", nothing, nothing, true},
      {"the run's listings",
       [](const fs::path& dir) {
         for (const char* name : {"tw-gif.txt", "tw-jpeg.txt", "tw-jpg.txt"}) std::ofstream(dir / name) << "listing";
       },
       nothing, true},
      {"a read-only case twin of the join planted", [&](const fs::path& dir) { plant(dir / "TYPWACHT.QUA"); },
       nothing, true},
      {"a case twin of the join planted between two looks", nothing,
       [&](const fs::path& dir) { plant(dir / "Typwacht.qua"); }, true},
      {"a folder under a case twin of the join",
       [](const fs::path& dir) { fs::create_directory(dir / "TYPWACHT.QUA"); }, nothing, true},
      {"a link under a case twin of the join",
       [&](const fs::path& dir) { fs::create_symlink(outside.path() / "planted", dir / "Typwacht.qua"); }, nothing,
       true},
      {"two case twins of the join",
       [&](const fs::path& dir) {
         plant(dir / "TYPWACHT.QUA");
         plant(dir / "Typwacht.qua");
       },
       nothing, true},
      {"an alias look-alike", [&](const fs::path& dir) { plant(dir / "BEACHD~2.GIF"); }, nothing, true},
      {"a link whose target comes after the look",
       [&](const fs::path& dir) { fs::create_symlink(outside.path() / "later", dir / "Typwacht.qua"); },
       [&](const fs::path&) { std::ofstream(outside.path() / "later") << "later"; }, false},
      {"more names than are taken in",
       [](const fs::path& dir) {
         for (std::size_t i = 0; i <= StartNames::kMostChanges; ++i)
           std::ofstream(dir / ("n" + std::to_string(i) + ".gif")) << "x";
       },
       nothing, false},
      {"the folder itself moved, and back",
       [](const fs::path& dir) {
         fs::rename(dir, dir.string() + ".moved");
         fs::rename(dir.string() + ".moved", dir);
       },
       nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder fresh;
    fs::current_path(fresh.path());
    for (const char* name : kFolder) std::ofstream(fresh.path() / name) << name;
    fs::create_directory(fresh.path() / "album.jpg");
    ASSERT_EQ(mkfifo((fresh.path() / "pipe.gif").c_str(), 0644), 0);
    Start start = startHere();
    if (!start.names->watching()) GTEST_SKIP() << "no watch on this file system";
    c.change(fresh.path());
    RunIndex* const index = start.index.get();
    std::unique_ptr<Folder> folder = makeFolder(index, std::move(start.names));
    std::uint64_t reads = readsOfOpensAsTheRunsResolve(*folder, index, asked);
    c.later(fresh.path());
    reads += readsOfOpensAsTheRunsResolve(*folder, index, asked);
    if (c.kept)
      EXPECT_EQ(reads, 0u);
    else
      EXPECT_GT(reads, 0u);
    EXPECT_EQ(readsOfFreeze(*folder), c.kept ? 0u : 1u);
    expectResolvesAsTheRunsRead(*folder, index);
    fs::current_path(dir_);
  }
}

// A change while a name is looked up before the freeze is not taken in
// unseen: that look reads the folder, and the freeze still takes the kept
// names, with the change.
TEST_F(StartNamesTest, AChangeWhileANameIsLookedUpIsSeenThenAndAtTheFreeze) {
  Start start = startHere();
  if (!start.names->watching()) GTEST_SKIP() << "no watch on this file system";
  std::ofstream(dir_ / "tw-gif.txt") << "listing";
  bool planted = false;
  start.names->whenLookedAt([&] {
    if (!std::exchange(planted, true)) std::ofstream(dir_ / "TYPWACHT.QUA") << "planted";
  });
  RunIndex* const index = start.index.get();
  std::unique_ptr<Folder> folder = makeFolder(index, std::move(start.names));
  EXPECT_EQ(readsOfOpensAsTheRunsResolve(*folder, index, {"typwacht.qua"}), 1u);
  ASSERT_TRUE(planted);
  EXPECT_EQ(readsOfOpensAsTheRunsResolve(*folder, index, {"typwacht.qua", "Typwacht.QUA"}), 0u);
  EXPECT_EQ(readsOfFreeze(*folder), 0u);
  expectResolvesAsTheRunsRead(*folder, index);
}

// The one read gives the run index every name, seen or not, as eachName
// does, and the freeze its table.
TEST_F(StartNamesTest, TheOneReadVisitsEveryNameAndFeedsTheRunIndex) {
  const Result<dos::DosView> view = dos::DosView::openCurrent();
  std::set<std::string> each;
  ASSERT_EQ(view.value.eachName([&](std::string_view name) { each.emplace(name); }), FileError::kNone);
  std::set<std::string> visited;
  ASSERT_NE(startHere(&visited).names, nullptr);
  EXPECT_EQ(visited, each);

  std::unique_ptr<StartNames> start = StartNames::begin(view.value);
  ASSERT_NE(start, nullptr);
  if (!start->watching()) GTEST_SKIP() << "no watch on this file system";
  const std::uint64_t before = dos::folderReads();
  std::unique_ptr<RunIndex> index = RunIndex::create(view.value, start.get());
  if (index == nullptr) GTEST_SKIP() << "no shared memory";
  EXPECT_EQ(dos::folderReads() - before, 1u);
  EXPECT_TRUE(index->mayBeTaken("PIPE.GIF"));
  EXPECT_TRUE(index->holdsOnce("URLAUB.JPG"));
  EXPECT_FALSE(index->holdsOnce("FOTO.GIF"));
  EXPECT_FALSE(index->mayBeTaken("neu.gif"));
  // Put in order beside the run, as the program does, while the run's
  // listings come.
  start->finishBeside(index.get());
  std::ofstream(dir_ / "tw-jpg.txt") << "listing";
  std::unique_ptr<Folder> folder = makeFolder(index.get(), std::move(start));
  EXPECT_EQ(readsOfFreeze(*folder), 0u);
  expectResolvesAsTheRunsRead(*folder, index.get());
}

#ifdef __linux__
// The watch is trusted only where every change of a folder passes through
// this kernel: not on a network or FUSE file system, and not on overlayfs,
// whose lower layers change unseen.
TEST(StartNamesWatch, IsTrustedOnlyWhereEveryChangePassesThroughThisKernel) {
  static const struct {
    const char* name;
    std::uint64_t type;
    bool trusted;
  } cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, true},     {"xfs", XFS_SUPER_MAGIC, true},
      {"btrfs", BTRFS_SUPER_MAGIC, true},   {"tmpfs", TMPFS_MAGIC, true},
      {"overlayfs", OVERLAYFS_SUPER_MAGIC, false}, {"nfs", NFS_SUPER_MAGIC, false},
      {"cifs", CIFS_SUPER_MAGIC, false},    {"smb2", SMB2_SUPER_MAGIC, false},
      {"fuse", FUSE_SUPER_MAGIC, false},    {"9p", V9FS_MAGIC, false},
  };
  for (const auto& c : cases) EXPECT_EQ(watchSeesEveryChangeOn(c.type), c.trusted) << c.name;
}
#endif

}  // namespace
}  // namespace tw
