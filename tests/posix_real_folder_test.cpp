// The POSIX folder by real names: what it lists, what a probe opens, and
// that a rename or delete acts only on the examined file and never replaces.
#include "os/real_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <thread>
#include <vector>

#include "e2e.h"
#include "os/fd.h"
#include "longer_read.h"

namespace tw {
namespace {

using namespace tw::testing;

std::unique_ptr<RealFolder> open(const TempFolder& folder) {
  auto opened = openRealFolder(folder.path().string(), nullptr);
  EXPECT_TRUE(opened.ok());
  return std::move(opened.value);
}

// The file under `name` probed and held, as the check holds it for an act.
os::Examined held(RealFolder& folder, const std::string& name) {
  os::Examined examined;
  const Result<Probe> probe = folder.probeHolding(name, examined);
  EXPECT_TRUE(probe.ok()) << name;
  EXPECT_TRUE(examined.held()) << name;
  return examined;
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
  EXPECT_EQ(long_.value.size, 104u);
  EXPECT_EQ(std::string(long_.value.head.begin(), long_.value.head.end()), std::string(64, 'L'));
  struct stat st {};
  ASSERT_EQ(stat((folder / "long.jpg").c_str(), &st), 0);
  EXPECT_EQ(long_.value.id, (FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));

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
  EXPECT_EQ(followed.value.id, long_.value.id);
  EXPECT_EQ(dir->probe("sub.jpg").error, FileError::kIsDirectory);
  EXPECT_EQ(dir->probe("folderlink.jpg", true).error, FileError::kIsDirectory);
  EXPECT_EQ(dir->probe("missing.jpg").error, FileError::kNotFound);
  for (const char* invalid : {"", ".", "..", "sub.jpg/x", "../long.jpg"})
    EXPECT_EQ(dir->probe(invalid).error, FileError::kInvalidName) << invalid;
}

// A probing thread may have a table of descriptors of its own: all it
// opens, and a link it follows, are its own, even where the process's first
// thread holds another file under the same number.
TEST(PosixRealFolder, ASecondReadTakesMoreOfTheFileOnlyWhereTheRuleAsks) {
  TempFolder folder;
  expectASecondReadOnlyWhereAsked(folder, [&](LongerRead rule) { return openRealFolder(folder.path().string(), rule); });
}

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

// A thread on a fresh table of its own holds none of the process's
// descriptors (a pipe's end stays closed when the process closes it), and
// takes a folder opened after it left the table by forThisThread: a copy of
// that very folder, in its own table, which it probes and reads through.
// The process's own threads need no copy.
TEST(PosixRealFolder, AThreadOfAFreshTableTakesTheFoldersItProbesIn) {
  ASSERT_TRUE(freshDescriptorTablesExist());
  TempFolder folder;
  folder.write("picture.gif", "GIF89a the picture");
  fs::create_directory(folder / "sub");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const auto here = open(folder)->forThisThread();
  EXPECT_TRUE(here.ok());
  EXPECT_EQ(here.value, nullptr);
  std::promise<void> left;
  std::promise<void> opened;
  std::unique_ptr<RealFolder> dir;
  bool pipeSeen = true;
  Result<Probe> probed;
  std::vector<RealEntry> listed;
  std::thread prober([&] {
    EXPECT_TRUE(useFreshDescriptorTable());
    EXPECT_TRUE(threadHasOwnDescriptorTable());
    pipeSeen = fcntl(pipeEnds[1], F_GETFD) != -1;
    left.set_value();
    opened.get_future().wait();
    Result<std::unique_ptr<RealFolder>> copy = dir->forThisThread();
    ASSERT_TRUE(copy.ok());
    ASSERT_NE(copy.value, nullptr);
    EXPECT_EQ(copy.value->id(), dir->id());
    probed = copy.value->probe("picture.gif");
    listed = copy.value->list().value;
  });
  left.get_future().wait();
  dir = open(folder);
  opened.set_value();
  prober.join();
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  EXPECT_FALSE(pipeSeen);
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(std::string(probed.value.head.begin(), probed.value.head.begin() + probed.value.count), "GIF89a the picture");
  std::vector<std::string> names;
  for (const RealEntry& entry : listed) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"picture.gif", "sub"}));
}

// The soft limit of open descriptors is raised to the hard one, as the
// check raises it at its start.
TEST(PosixRealFolder, TheDescriptorLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(os::descriptorLimit(), lowered.rlim_cur);
  const std::size_t raised = os::raiseDescriptorLimit();
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, before.rlim_max);
  EXPECT_EQ(raised, before.rlim_max == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(before.rlim_max));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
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

// What the walk and the sidecars need beside the probe: the folder a
// folder is in, what an entry itself is, a file held without being read
// (also one no one may read), and a probe that tells a read-only file.
TEST(PosixRealFolder, TheParentWhatAnEntryIsAndAFileHeldUnread) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  folder.write("a.jpg", "x");
  folder.write("geheim.xmp", "x");
  ASSERT_EQ(chmod((folder / "geheim.xmp").c_str(), 0), 0);
  folder.write("fest.jpg", "x");
  ASSERT_EQ(chmod((folder / "fest.jpg").c_str(), 0444), 0);
  fs::create_symlink("a.jpg", folder / "link.jpg");
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
  const auto dir = open(folder);
  const auto sub = dir->openFolder("sub");
  ASSERT_TRUE(sub.ok());
  const auto up = sub.value->openParent();
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up.value->id(), dir->id());

  for (const auto& [name, kind] : std::vector<std::pair<std::string, EntryKind>>{
           {"a.jpg", EntryKind::kFile}, {"sub", EntryKind::kFolder}, {"link.jpg", EntryKind::kLink},
           {"fifo.jpg", EntryKind::kOther}})
    EXPECT_EQ(dir->kindOf(name).value, kind) << name;
  EXPECT_EQ(dir->kindOf("fehlt").error, FileError::kNotFound);
  EXPECT_EQ(dir->kindOf("..").error, FileError::kInvalidName);

  os::Examined held;
  const Result<FileId> secret = dir->holdFile("geheim.xmp", held);
  ASSERT_TRUE(secret.ok());
  EXPECT_TRUE(held.held());
  struct stat st {};
  ASSERT_EQ(stat((folder / "geheim.xmp").c_str(), &st), 0);
  EXPECT_EQ(secret.value, (FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
  EXPECT_TRUE(dir->renameExamined("geheim.xmp", "geheim2.xmp", std::move(held)).done());
  for (const auto& [name, error] : std::vector<std::pair<std::string, FileError>>{
           {"link.jpg", FileError::kAccessRefused}, {"fifo.jpg", FileError::kAccessRefused},
           {"sub", FileError::kIsDirectory}, {"fehlt", FileError::kNotFound}}) {
    os::Examined none;
    EXPECT_EQ(dir->holdFile(name, none).error, error) << name;
    EXPECT_FALSE(none.held()) << name;
  }
  EXPECT_TRUE(dir->probe("fest.jpg").value.readOnly);
  EXPECT_FALSE(dir->probe("a.jpg").value.readOnly);
}

TEST(PosixRealFolder, ARenameActsOnlyOnTheExaminedFileAndNeverReplaces) {
  TempFolder folder;
  folder.write("a.jpg", "PNG one");
  folder.write("taken.png", "other");
  const auto dir = open(folder);

  // Taken: both stay as they were.
  const os::ActResult taken = dir->renameExamined("a.jpg", "taken.png", held(*dir, "a.jpg"));
  EXPECT_EQ(taken.error, FileError::kExists);
  EXPECT_FALSE(taken.done());
  EXPECT_EQ(folder.read("a.jpg"), "PNG one");
  EXPECT_EQ(folder.read("taken.png"), "other");

  // Another file under the name now: nothing is renamed.
  folder.write("b.jpg", "first");
  os::Examined b = held(*dir, "b.jpg");
  fs::remove(folder / "b.jpg");
  folder.write("b.jpg", "second");
  const os::ActResult replaced = dir->renameExamined("b.jpg", "b.png", std::move(b));
  EXPECT_TRUE(replaced.otherFile);
  EXPECT_FALSE(replaced.done());
  EXPECT_EQ(folder.read("b.jpg"), "second");

  EXPECT_EQ(dir->renameExamined("gone.jpg", "gone.png", held(*dir, "a.jpg")).error, FileError::kNotFound);
  EXPECT_EQ(dir->renameExamined("a.jpg", "../a.png", held(*dir, "a.jpg")).error, FileError::kInvalidName);

  EXPECT_TRUE(dir->renameExamined("a.jpg", "a.png", held(*dir, "a.jpg")).done());
  EXPECT_EQ(folder.read("a.png"), "PNG one");
  // Nothing moved aside is left behind.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png", "b.jpg", "taken.png"}));
}

TEST(PosixRealFolder, OnlyTheExaminedEmptyFileIsDeleted) {
  TempFolder folder;
  folder.write("leer.jpg", "");
  folder.write("fertig.jpg", "");
  folder.write("schreibgeschuetzt.jpg", "");
  ASSERT_TRUE(makeReadOnly(folder / "schreibgeschuetzt.jpg"));
  const auto dir = open(folder);
  os::Examined fertig = held(*dir, "fertig.jpg");

  // A download that finished meanwhile (the browser renamed it over the
  // placeholder) is left.
  folder.write("fertig.part", "GIF89a picture");
  fs::rename(folder / "fertig.part", folder / "fertig.jpg");
  const os::ActResult finished = dir->removeExaminedEmpty("fertig.jpg", std::move(fertig));
  EXPECT_TRUE(finished.otherFile);
  EXPECT_EQ(folder.read("fertig.jpg"), "GIF89a picture");

  EXPECT_EQ(dir->removeExaminedEmpty("schreibgeschuetzt.jpg", held(*dir, "schreibgeschuetzt.jpg")).error,
            FileError::kReadOnly);
  EXPECT_TRUE(folder.exists("schreibgeschuetzt.jpg"));

  EXPECT_TRUE(dir->removeExaminedEmpty("leer.jpg", held(*dir, "leer.jpg")).done());
  EXPECT_FALSE(folder.exists("leer.jpg"));
  EXPECT_EQ(dir->removeExaminedEmpty("leer.jpg", os::Examined()).error, FileError::kNotFound);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fertig.jpg", "schreibgeschuetzt.jpg"}));
}

// No signal can end the process between the steps of an act: each is held
// from the first step to the last, and delivered after.
TEST(PosixRealFolder, NoSignalComesBetweenTheStepsOfAnAct) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    TempFolder folder;
    folder.write("a.jpg", "PNG");
    folder.write("leer.jpg", "");
    const auto dir = open(folder);
    int steps = 0;
    os::setNoReplaceRefusedForTesting(refused);
    os::setBetweenStepsForTesting([&](os::Step, std::string_view) {
      ++steps;
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      EXPECT_EQ(sigismember(&mask, SIGINT), 1);
      EXPECT_EQ(sigismember(&mask, SIGTERM), 1);
    });
    EXPECT_TRUE(dir->renameExamined("a.jpg", "a.png", held(*dir, "a.jpg")).done());
    EXPECT_TRUE(dir->removeExaminedEmpty("leer.jpg", held(*dir, "leer.jpg")).done());
    os::setBetweenStepsForTesting(nullptr);
    os::setNoReplaceRefusedForTesting(false);
    EXPECT_GE(steps, 4);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.png"});
  }
}

// A probe of another user's file: the open that would keep its access time
// is refused to anyone but its owner (EPERM), and the probe opens it all the
// same. Where the tests run as root, which is never refused, the probes run
// in a child as the user nobody and report back through a pipe.
TEST(PosixRealFolder, FilesOfAnotherUserAreProbed) {
  TempFolder folder;
  fs::path where = folder.path();
  std::vector<std::string> names = {"a.gif", "b.gif"};
  if (geteuid() == 0) {
    folder.write("a.gif", "GIF89a one");
    folder.write("b.gif", "GIF89a two");
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  } else {
    // A file of root's that anyone may read.
    struct stat st {};
    if (stat("/etc/passwd", &st) != 0 || st.st_uid == geteuid()) GTEST_SKIP() << "no file of another user";
    where = "/etc";
    names = {"passwd", "passwd"};
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const bool asNobody = geteuid() == 0;
  const pid_t child = asNobody ? fork() : 0;
  if (child == 0) {
    std::string report;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      report = "no user nobody";
    } else {
      const auto dir = openRealFolder(where.string(), nullptr);
      for (std::size_t i = 0; dir.ok() && i < names.size(); ++i) {
        os::Examined examined;
        const Result<Probe> probe = i == 0 ? dir.value->probe(names[i]) : dir.value->probeHolding(names[i], examined);
        report += probe.ok() ? std::string(probe.value.head.begin(), probe.value.head.begin() + probe.value.count)
                             : "refused " + std::string(fileErrorName(probe.error));
        report += "|";
      }
    }
    if (!asNobody) {
      close(pipeFds[0]);
      close(pipeFds[1]);
      EXPECT_EQ(report.find("refused"), std::string::npos) << report;
      return;
    }
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (report == "no user nobody") GTEST_SKIP() << report;
  EXPECT_EQ(report, "GIF89a one|GIF89a two|");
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
  EXPECT_TRUE(openRealFolder((folder / "sublink").string(), nullptr).ok());
  EXPECT_EQ(openRealFolder((folder / "a.jpg").string(), nullptr).error, FileError::kPathNotFound);
}

}  // namespace
}  // namespace tw
