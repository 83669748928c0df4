// The names read at the program's start, kept for the freeze after the
// listing (src/platform/start_names.cpp): taken, without a second read of
// the folder, when what changed since is only what cannot shift an alias
// (the run's own listings); read afresh for anything else. Either way every
// name resolves to the file a fresh read would give it.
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

  // Watches and reads the current folder as the program's start does; the
  // names the read visits go to `visited`.
  std::unique_ptr<StartNames> startHere(std::set<std::string>* visited = nullptr) {
    const Result<dos::DosView> view = dos::DosView::openCurrent();
    EXPECT_TRUE(view.ok());
    std::unique_ptr<StartNames> start = StartNames::watch(view.value);
    if (start == nullptr) return nullptr;
    EXPECT_EQ(start->read(view.value,
                          [&](std::string_view name) {
                            if (visited != nullptr) visited->emplace(name);
                          }),
              FileError::kNone);
    return start;
  }

  // Freezes `folder` and answers how many times that read the folder.
  static std::uint64_t readsOfFreeze(Folder& folder) {
    const std::uint64_t before = dos::folderReads();
    EXPECT_EQ(folder.freezeNames(), FileError::kNone);
    return dos::folderReads() - before;
  }

  // Every name, alias and letter case of them, and names of neither, open
  // through the frozen folder the file a table read afresh now resolves
  // them to.
  void expectResolvesAsAFreshRead(Folder& folder) const {
    const Result<dos::DosView> view = dos::DosView::openCurrent();
    const Result<dos::DosTable> fresh = view.value.read();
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
// program may do meanwhile: which of it the kept names take in.
TEST_F(StartNamesTest, KeptWhenOnlyWhatCannotShiftAnAliasChangedAndReadAfreshOtherwise) {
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
       [](const fs::path& dir) { std::ofstream(dir / "beach daa.gif") << "new"; }, false},
      {"a file named like another's alias", [](const fs::path& dir) { std::ofstream(dir / "BEACHD~2.GIF") << "x"; },
       false},
      {"a file with a generated alias deleted", [](const fs::path& dir) { fs::remove(dir / "beach day.gif"); },
       false},
      {"a picture renamed in another letter case",
       [](const fs::path& dir) { fs::rename(dir / "urlaub.jpg", dir / "URLAUB.JPG"); }, false},
      {"one of two twins deleted", [](const fs::path& dir) { fs::remove(dir / "Foto.gif"); }, false},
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
    std::unique_ptr<StartNames> start = startHere();
    if (start == nullptr) GTEST_SKIP() << "no watch on this file system";
    c.change(fresh.path());
    std::unique_ptr<Folder> folder = makeFolder(nullptr, std::move(start));
    EXPECT_EQ(readsOfFreeze(*folder), c.kept ? 0u : 1u);
    expectResolvesAsAFreshRead(*folder);
    fs::current_path(dir_);
  }
}

// The table is the start's, the folder the freeze's: a link or an entry of
// a kind the folder does not tell could be seen otherwise later without any
// entry changing, and another folder is not the one read.
TEST_F(StartNamesTest, ReadAfreshForALinkInTheFolderOrAnotherFolder) {
  testing::TempFolder outside;
  fs::create_symlink(outside.path() / "target.gif", dir_ / "dangling.gif");
  std::unique_ptr<StartNames> start = startHere();
  if (start == nullptr) GTEST_SKIP() << "no watch on this file system";
  // What the link points to comes: no entry of this folder changes, but a
  // fresh read sees the link now.
  std::ofstream(outside.path() / "target.gif") << "GIF89a";
  std::unique_ptr<Folder> folder = makeFolder(nullptr, std::move(start));
  EXPECT_EQ(readsOfFreeze(*folder), 1u);
  expectResolvesAsAFreshRead(*folder);

  fs::remove(dir_ / "dangling.gif");
  std::unique_ptr<StartNames> here = startHere();
  ASSERT_NE(here, nullptr);
  testing::TempFolder other;
  for (const char* name : kFolder) std::ofstream(other.path() / name) << "other";
  fs::current_path(other.path());
  std::unique_ptr<Folder> elsewhere = makeFolder(nullptr, std::move(here));
  EXPECT_EQ(readsOfFreeze(*elsewhere), 1u);
  expectResolvesAsAFreshRead(*elsewhere);
  fs::current_path(dir_);
}

// A change between the look at the changed names and the last look at the
// watch is not taken in unseen: the folder is read afresh.
TEST_F(StartNamesTest, AChangeWhileTheChangesAreLookedAtIsSeen) {
  std::unique_ptr<StartNames> start = startHere();
  if (start == nullptr) GTEST_SKIP() << "no watch on this file system";
  std::ofstream(dir_ / "tw-gif.txt") << "listing";
  start->whenLookedAt([&] { std::ofstream(dir_ / "beach daa.gif") << "new"; });
  std::unique_ptr<Folder> folder = makeFolder(nullptr, std::move(start));
  EXPECT_EQ(readsOfFreeze(*folder), 1u);
  expectResolvesAsAFreshRead(*folder);
}

// Opens each of `names` through `folder` and expects what a fresh
// resolve of the folder gives it; answers how many times the opens read
// the folder.
std::uint64_t readsOfOpensAsAFreshResolve(Folder& folder, const std::vector<std::string>& names) {
  const Result<dos::DosView> view = dos::DosView::openCurrent();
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
// names, as a fresh read would resolve it, whenever they can tell; the
// folder is read when they cannot. Either way the table stays whole for
// the freeze.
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
       nothing, false},
      {"an alias look-alike", [&](const fs::path& dir) { plant(dir / "BEACHD~2.GIF"); }, nothing, false},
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
    std::unique_ptr<StartNames> start = startHere();
    if (start == nullptr) GTEST_SKIP() << "no watch on this file system";
    start->finishBeside();
    c.change(fresh.path());
    std::unique_ptr<Folder> folder = makeFolder(nullptr, std::move(start));
    std::uint64_t reads = readsOfOpensAsAFreshResolve(*folder, asked);
    c.later(fresh.path());
    reads += readsOfOpensAsAFreshResolve(*folder, asked);
    if (c.kept)
      EXPECT_EQ(reads, 0u);
    else
      EXPECT_GT(reads, 0u);
    EXPECT_EQ(readsOfFreeze(*folder), c.kept ? 0u : 1u);
    expectResolvesAsAFreshRead(*folder);
    fs::current_path(dir_);
  }
}

// A change while a name is looked up before the freeze is not taken in
// unseen: that look reads the folder, and the freeze still takes the kept
// names, with the change.
TEST_F(StartNamesTest, AChangeWhileANameIsLookedUpIsSeenThenAndAtTheFreeze) {
  std::unique_ptr<StartNames> start = startHere();
  if (start == nullptr) GTEST_SKIP() << "no watch on this file system";
  std::ofstream(dir_ / "tw-gif.txt") << "listing";
  bool planted = false;
  start->whenLookedAt([&] {
    if (!std::exchange(planted, true)) std::ofstream(dir_ / "TYPWACHT.QUA") << "planted";
  });
  std::unique_ptr<Folder> folder = makeFolder(nullptr, std::move(start));
  EXPECT_EQ(readsOfOpensAsAFreshResolve(*folder, {"typwacht.qua"}), 1u);
  ASSERT_TRUE(planted);
  EXPECT_EQ(readsOfOpensAsAFreshResolve(*folder, {"typwacht.qua", "Typwacht.QUA"}), 0u);
  EXPECT_EQ(readsOfFreeze(*folder), 0u);
  expectResolvesAsAFreshRead(*folder);
}

// The one read gives the run index every name, seen or not, as eachName
// does, and the freeze its table.
TEST_F(StartNamesTest, TheOneReadVisitsEveryNameAndFeedsTheRunIndex) {
  const Result<dos::DosView> view = dos::DosView::openCurrent();
  std::set<std::string> each;
  ASSERT_EQ(view.value.eachName([&](std::string_view name) { each.emplace(name); }), FileError::kNone);
  std::set<std::string> visited;
  ASSERT_NE(startHere(&visited), nullptr);
  EXPECT_EQ(visited, each);

  std::unique_ptr<StartNames> start = StartNames::watch(view.value);
  ASSERT_NE(start, nullptr);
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
  start->finishBeside();
  std::ofstream(dir_ / "tw-jpg.txt") << "listing";
  std::unique_ptr<Folder> folder = makeFolder(index.get(), std::move(start));
  EXPECT_EQ(readsOfFreeze(*folder), 0u);
  expectResolvesAsAFreshRead(*folder);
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
