// The POSIX folder by real names: what it lists, what a probe opens, and
// that a rename or delete acts only on the examined file and never replaces.
#include "os/real_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <thread>

#include "e2e.h"
#include "os/posix_real_folder.h"

namespace tw {
namespace {

using namespace tw::testing;

std::unique_ptr<RealFolder> open(const TempFolder& folder) {
  auto opened = openRealFolder(folder.path().string());
  EXPECT_TRUE(opened.ok());
  return std::move(opened.value);
}

Examined examinedOf(RealFolder& folder, const std::string& name) {
  const Result<Probe> probe = folder.probe(name);
  EXPECT_TRUE(probe.ok()) << name;
  return probe.value.file;
}

TEST(PosixRealFolder, ListsEveryEntryWithWhatTheEntryItselfIs) {
  TempFolder folder;
  folder.write("a.jpg", "x");
  folder.write(".versteckt.jpg", "x");
  fs::create_directory(folder / "sub");
  fs::create_symlink("a.jpg", folder / "link.jpg");
  fs::create_directory_symlink("sub", folder / "sublink");
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
  const auto listed = open(folder)->list();
  ASSERT_TRUE(listed.ok());
  std::map<std::string, EntryKind> kinds;
  for (const RealEntry& e : listed.value) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{".versteckt.jpg", EntryKind::kFile},
                                                     {"a.jpg", EntryKind::kFile},
                                                     {"fifo.jpg", EntryKind::kOther},
                                                     {"link.jpg", EntryKind::kLink},
                                                     {"sub", EntryKind::kFolder},
                                                     {"sublink", EntryKind::kLink}}));
}

TEST(PosixRealFolder, AProbeReadsTheFirstBytesOfARegularFileOnly) {
  TempFolder folder;
  folder.write("long.jpg", std::string(100, 'L') + "tail");
  folder.write("short.jpg", "GIF89a");
  folder.write("empty.jpg", "");
  fs::create_directory(folder / "sub.jpg");
  fs::create_symlink("long.jpg", folder / "link.jpg");
  fs::create_symlink("fifo", folder / "fifolink.jpg");
  fs::create_symlink("sub.jpg", folder / "folderlink.jpg");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  const auto dir = open(folder);

  const Result<Probe> long_ = dir->probe("long.jpg");
  ASSERT_TRUE(long_.ok());
  EXPECT_EQ(long_.value.count, Probe::kHeadSize);
  EXPECT_EQ(long_.value.file.size, 104u);
  EXPECT_EQ(std::string(long_.value.head.begin(), long_.value.head.end()), std::string(64, 'L'));
  struct stat st {};
  ASSERT_EQ(stat((folder / "long.jpg").c_str(), &st), 0);
  EXPECT_EQ(long_.value.file.id, (FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
  EXPECT_EQ(long_.value.file.modifiedNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);

  const Result<Probe> short_ = dir->probe("short.jpg");
  ASSERT_TRUE(short_.ok());
  EXPECT_EQ(short_.value.count, 6u);
  EXPECT_EQ(dir->probe("empty.jpg").value.count, 0u);

  // A FIFO neither blocks nor is read, followed or not; a link is followed
  // only when asked, and only to a regular file.
  EXPECT_EQ(dir->probe("fifo").error, FileError::kAccessRefused);
  EXPECT_EQ(dir->probe("fifolink.jpg", true).error, FileError::kAccessRefused);
  EXPECT_EQ(dir->probe("link.jpg").error, FileError::kAccessRefused);
  const Result<Probe> followed = dir->probe("link.jpg", true);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value.file, long_.value.file);
  EXPECT_EQ(dir->probe("sub.jpg").error, FileError::kIsDirectory);
  EXPECT_EQ(dir->probe("folderlink.jpg", true).error, FileError::kIsDirectory);
  EXPECT_EQ(dir->probe("missing.jpg").error, FileError::kNotFound);
  for (const char* invalid : {"", ".", "..", "sub.jpg/x", "../long.jpg"})
    EXPECT_EQ(dir->probe(invalid).error, FileError::kInvalidName) << invalid;
}

// A probing thread may have a table of descriptors of its own: all it
// opens, and a link it follows, are its own, even where the process's first
// thread holds another file under the same number.
TEST(PosixRealFolder, AThreadWithItsOwnDescriptorsProbesThroughItsOwnOnly) {
  TempFolder folder;
  folder.write("picture.gif", "GIF89a the picture");
  folder.write("decoy.jpg", "decoy");
  fs::create_symlink("picture.gif", folder / "link.gif");
  const auto dir = open(folder);
  std::promise<void> unshared;
  std::promise<void> decoyOpen;
  Result<Probe> throughLink;
  Result<Probe> plain;
  std::thread prober([&] {
    EXPECT_TRUE(useOwnDescriptorTable());
    unshared.set_value();
    decoyOpen.get_future().wait();
    throughLink = dir->probe("link.gif", true);
    plain = dir->probe("picture.gif");
  });
  unshared.get_future().wait();
  // The number the thread's next descriptor gets, here another file.
  const int decoy = ::open((folder / "decoy.jpg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(decoy, 0);
  decoyOpen.set_value();
  prober.join();
  ::close(decoy);
  for (const Result<Probe>* probe : {&throughLink, &plain}) {
    ASSERT_TRUE(probe->ok());
    EXPECT_EQ(std::string(probe->value.head.begin(), probe->value.head.begin() + probe->value.count),
              "GIF89a the picture");
  }
}

TEST(PosixRealFolder, SubfoldersAreOpenedNeverThroughALink) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  folder.write("sub/a.jpg", "x");
  fs::create_directory_symlink("sub", folder / "link");
  folder.write("file", "x");
  const auto dir = open(folder);
  const auto sub = dir->openFolder("sub");
  ASSERT_TRUE(sub.ok());
  EXPECT_NE(sub.value->id(), dir->id());
  EXPECT_EQ(sub.value->id().device, dir->id().device);
  EXPECT_TRUE(sub.value->probe("a.jpg").ok());
  EXPECT_EQ(dir->openFolder("link").error, FileError::kAccessRefused);
  EXPECT_EQ(dir->openFolder("file").error, FileError::kPathNotFound);
  EXPECT_EQ(dir->openFolder("..").error, FileError::kInvalidName);
}

TEST(PosixRealFolder, ARenameActsOnlyOnTheExaminedFileAndNeverReplaces) {
  TempFolder folder;
  folder.write("a.jpg", "PNG one");
  folder.write("taken.png", "other");
  const auto dir = open(folder);
  const Examined a = examinedOf(*dir, "a.jpg");

  // Taken: both stay as they were.
  const ActResult taken = dir->renameExamined("a.jpg", "taken.png", a);
  EXPECT_EQ(taken.error, FileError::kExists);
  EXPECT_FALSE(taken.done());
  EXPECT_EQ(folder.read("a.jpg"), "PNG one");
  EXPECT_EQ(folder.read("taken.png"), "other");

  // Another file under the name now: nothing is renamed.
  folder.write("b.jpg", "first");
  const Examined b = examinedOf(*dir, "b.jpg");
  fs::remove(folder / "b.jpg");
  folder.write("b.jpg", "second");
  const ActResult replaced = dir->renameExamined("b.jpg", "b.png", b);
  EXPECT_TRUE(replaced.changedMeanwhile);
  EXPECT_FALSE(replaced.done());
  EXPECT_EQ(folder.read("b.jpg"), "second");

  // The same file, written to since: changed too.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a later modification time
  const Examined c = examinedOf(*dir, "b.jpg");
  folder.write("b.jpg", "second, longer");
  EXPECT_TRUE(dir->renameExamined("b.jpg", "b.png", c).changedMeanwhile);

  EXPECT_EQ(dir->renameExamined("gone.jpg", "gone.png", a).error, FileError::kNotFound);
  EXPECT_EQ(dir->renameExamined("a.jpg", "../a.png", a).error, FileError::kInvalidName);

  const ActResult done = dir->renameExamined("a.jpg", "a.png", a);
  EXPECT_TRUE(done.done());
  EXPECT_EQ(folder.read("a.png"), "PNG one");
  // Nothing moved aside is left behind.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png", "b.jpg", "taken.png"}));
}

// The rename is one step, and what it moved is checked after it: what
// another program does in that window (written to the file, put a new one
// under the old name, taken the file away) is seen, and only the examined
// file keeps its new name.
TEST(PosixRealFolder, WhatARenameMovedIsCheckedAndPutBackUnlessItIsTheExaminedFile) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> meanwhile;
    ActResult expected;
    std::vector<std::string> names;
    const char* underOld;  // content under a.jpg afterwards, if any
    const char* underNew;  // under a.png
  };
  const std::vector<Case> cases = {
      {"nothing", [](const TempFolder&) {}, {FileError::kNone, false}, {"a.png"}, nullptr, "PNG one"},
      {"the file written to", [](const TempFolder& f) { f.write("a.png", "PNG one, longer"); },
       {FileError::kNone, true}, {"a.jpg"}, "PNG one, longer", nullptr},
      // It cannot go back without replacing the new one: it stays, and the
      // answer says so.
      {"a new file under the old name",
       [](const TempFolder& f) {
         f.write("a.png", "PNG one, longer");
         f.write("a.jpg", "new");
       },
       {FileError::kExists, true}, {"a.jpg", "a.png"}, "new", "PNG one, longer"},
      {"the file taken away", [](const TempFolder& f) { fs::remove(f / "a.png"); }, {FileError::kNone, true}, {},
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("a.jpg", "PNG one");
    const auto dir = open(folder);
    const Examined a = examinedOf(*dir, "a.jpg");
    bool ran = false;
    posix::setBetweenRenameAndCheckForTesting([&](std::string_view from, std::string_view to) {
      ran = true;
      EXPECT_EQ(from, "a.jpg");
      EXPECT_EQ(to, "a.png");
      // Renamed already, and no signal can end the process until the check
      // and the way back are done.
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png"}));
      sigset_t held;
      pthread_sigmask(SIG_SETMASK, nullptr, &held);
      EXPECT_EQ(sigismember(&held, SIGINT), 1);
      EXPECT_EQ(sigismember(&held, SIGTERM), 1);
      c.meanwhile(folder);
    });
    const ActResult done = dir->renameExamined("a.jpg", "a.png", a);
    posix::setBetweenRenameAndCheckForTesting({});
    EXPECT_TRUE(ran);
    EXPECT_EQ(done.error, c.expected.error);
    EXPECT_EQ(done.changedMeanwhile, c.expected.changedMeanwhile);
    EXPECT_EQ(folder.names(), c.names);
    if (c.underOld) {
      EXPECT_EQ(folder.read("a.jpg"), c.underOld);
    }
    if (c.underNew) {
      EXPECT_EQ(folder.read("a.png"), c.underNew);
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
  }
}

TEST(PosixRealFolder, OnlyTheExaminedEmptyFileIsDeleted) {
  TempFolder folder;
  folder.write("leer.jpg", "");
  folder.write("fertig.jpg", "");
  folder.write("schreibgeschuetzt.jpg", "");
  ASSERT_TRUE(makeReadOnly(folder / "schreibgeschuetzt.jpg"));
  const auto dir = open(folder);
  const Examined leer = examinedOf(*dir, "leer.jpg");
  const Examined fertig = examinedOf(*dir, "fertig.jpg");
  const Examined readOnly = examinedOf(*dir, "schreibgeschuetzt.jpg");

  // A download that finished meanwhile (the browser renamed it over the
  // placeholder) is left.
  folder.write("fertig.part", "GIF89a picture");
  fs::rename(folder / "fertig.part", folder / "fertig.jpg");
  const ActResult finished = dir->removeExaminedEmpty("fertig.jpg", fertig);
  EXPECT_TRUE(finished.changedMeanwhile);
  EXPECT_EQ(folder.read("fertig.jpg"), "GIF89a picture");

  EXPECT_EQ(dir->removeExaminedEmpty("schreibgeschuetzt.jpg", readOnly).error, FileError::kReadOnly);
  EXPECT_TRUE(folder.exists("schreibgeschuetzt.jpg"));

  EXPECT_TRUE(dir->removeExaminedEmpty("leer.jpg", leer).done());
  EXPECT_FALSE(folder.exists("leer.jpg"));
  EXPECT_EQ(dir->removeExaminedEmpty("leer.jpg", leer).error, FileError::kNotFound);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fertig.jpg", "schreibgeschuetzt.jpg"}));
}

TEST(PosixRealFolder, KindOfAPathFollowsLinks) {
  TempFolder folder;
  folder.write("a.jpg", "x");
  fs::create_directory(folder / "sub");
  fs::create_directory_symlink("sub", folder / "sublink");
  fs::create_symlink("missing", folder / "dangling");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  const auto kind = [&](const std::string& name) { return kindOfPath((folder / name).string()); };
  EXPECT_EQ(kind("a.jpg").value, EntryKind::kFile);
  EXPECT_EQ(kind("sub").value, EntryKind::kFolder);
  EXPECT_EQ(kind("sublink").value, EntryKind::kFolder);
  EXPECT_EQ(kind("fifo").value, EntryKind::kOther);
  const auto dangling = kind("dangling");
  EXPECT_TRUE(dangling.ok());
  EXPECT_EQ(dangling.value, EntryKind::kLink);
  EXPECT_EQ(kind("missing").error, FileError::kNotFound);
  EXPECT_EQ(kind("a.jpg/x").error, FileError::kPathNotFound);
  EXPECT_TRUE(openRealFolder((folder / "sublink").string()).ok());
  EXPECT_EQ(openRealFolder((folder / "a.jpg").string()).error, FileError::kPathNotFound);
}

}  // namespace
}  // namespace tw
