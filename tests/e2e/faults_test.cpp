// Whole runs while something goes wrong around the program: a folder that
// cannot be written, a picture that vanishes after the listing, an
// interpreter that dies, a disk that fills up while the listing is written.
// In every case no file with content is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <set>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

// The contents of the folder's regular files that are not empty; without
// the run's own listing files when `withRunFiles` is false.
std::multiset<std::string> contentsOf(const TempFolder& folder, bool withRunFiles = true) {
  static const std::set<std::string> runFiles = {"typwacht.qua", "tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"};
  std::multiset<std::string> contents;
  for (const std::string& name : folder.names())
    if ((withRunFiles || !runFiles.count(name)) && fs::is_regular_file(fs::symlink_status(folder / name)) &&
        fs::file_size(folder / name) > 0)
      contents.insert(folder.read(name));
  return contents;
}

bool stoppedWith(const std::string& out, const std::string& message) {
  return out.find("\r\n" + message + kStopTail) != std::string::npos;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Puts this test process in a mount namespace of its own, so that mounts
// made for one test are seen by its runs only and vanish with the process.
// As root that needs no more; otherwise a user namespace is tried. Returns
// an empty text on success, else why it failed.
std::string enterPrivateMounts() {
  static const std::string result = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = getuid();
      const gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      writeFile("/proc/self/setgroups", "deny");
      if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map this user into a user namespace";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    return "";
  }();
  return result;
}

// A mount over a test folder, undone at the end of the test.
class Mounted {
 public:
  explicit Mounted(fs::path at) : at_(std::move(at)) {}
  ~Mounted() {
    if (ok_) umount2(at_.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  // The folder made read-only by binding it onto itself: chmod would not
  // stop root, a read-only mount stops everyone.
  std::string bindReadOnly() {
    if (mount(at_.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0) return failure("bind mount");
    ok_ = true;
    if (mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return failure("read-only remount");
    return "";
  }
  std::string tmpfs(const char* options) {
    if (mount("tmpfs", at_.c_str(), "tmpfs", 0, options) != 0) return failure("tmpfs mount");
    ok_ = true;
    return "";
  }

 private:
  std::string failure(const char* what) const { return std::string(what) + ": " + std::strerror(errno); }
  fs::path at_;
  bool ok_ = false;
};

// A 64 KiB disk over the folder of `mounted`; empty when it stands, else
// why the test that needs it is skipped.
std::string mountSmallDisk(Mounted& mounted) {
  if (const std::string why = enterPrivateMounts(); !why.empty())
    return "no private mount namespace here (" + why + "): the small disk needs one";
  if (const std::string failed = mounted.tmpfs("size=64k,mode=0755"); !failed.empty())
    return "cannot mount a small tmpfs here (" + failed + ")";
  return "";
}

TEST(Faults, AFolderTheInterpreterCannotWriteStopsTheRunAndChangesNothing) {
  const std::string why = enterPrivateMounts();
  if (!why.empty()) GTEST_SKIP() << "no private mount namespace here (" << why << "): the read-only folder needs one";
  struct {
    const char* what;
    std::string leftover;  // a partial listing left by an earlier run, or none
    std::string message;
  } const cases[] = {
      {"no leftovers: the first partial listing is missing", "", "Datei nicht gefunden"},
      {"a leftover partial listing cannot be deleted", "tw-gif.txt", "Pfad-/Datei-Zugriffsfehler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("urlaub.jpg", gifBytes());
    folder.write("leer.gif", "");
    folder.write("gut.gif", gifBytes() + "gut");
    if (!c.leftover.empty()) folder.write(c.leftover, "old listing\r\n");
    const std::vector<std::string> names = folder.names();
    const std::multiset<std::string> contents = contentsOf(folder);
    Mounted mounted(folder.path());
    const std::string failed = mounted.bindReadOnly();
    if (!failed.empty()) GTEST_SKIP() << "cannot make a folder read-only here (" << failed << ")";

    const Outcome run = runTypwacht(folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(stoppedWith(run.out, c.message)) << run.out;
    EXPECT_EQ(folder.names(), names);
    EXPECT_EQ(contentsOf(folder), contents);
  }
}

TEST(Faults, APictureThatVanishesAfterTheListingLeavesNothingBehind) {
  const std::string names[] = {"weg.jpg", "weg mit leerzeichen.jpg"};
  for (const std::string& vanishing : names) {
    SCOPED_TRACE(vanishing);
    TempFolder folder;
    folder.write(vanishing, gifBytes());
    folder.write("bleibt.jpg", gifBytes() + "bleibt");
    const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                              environmentWith({{"COMSPEC", kScripts + "fault-vanishing-comspec.sh"},
                                               {"TW_CMD", TYPWACHT_CMD_BIN},
                                               {"TW_VANISH", vanishing}}));
    EXPECT_EQ(run.status, 0);
    // Counted in the total, then created empty by the probe and deleted.
    EXPECT_TRUE(run.out.ends_with("\r\n2 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n")) << run.out;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bleibt.gif"});
    EXPECT_EQ(folder.read("bleibt.gif"), gifBytes() + "bleibt");
  }
}

// The picture vanishes while the run goes through the listing, after the
// names were frozen: the probe creates the listed short name, which differs
// from the name on disk, and must find that new file by its exact name.
TEST(Faults, APictureThatVanishesDuringTheRunIsCreatedAndDeletedAgain) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  folder.write("b.jpg", gifBytes() + "b");
  const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                            environmentWith({{"COMSPEC", kScripts + "fault-vanishing-comspec.sh"},
                                             {"TW_CMD", TYPWACHT_CMD_BIN},
                                             {"TW_VANISH_ON", "ren a.jpg "},
                                             {"TW_VANISH", "b.jpg"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "2 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.gif"});
}

// A listing that names one empty picture twice: the first entry deletes it,
// the second creates it anew under its short name and deletes that again.
TEST(Faults, AnEmptyPictureListedTwiceIsDeletedAndTheRunGoesOn) {
  TempFolder folder;
  TempFolder aside;
  folder.write("leer.jpg", "");
  folder.write("gut.gif", gifBytes());
  const std::string leer = "LEER     JPG             0  22.12.26  11:37 leer.jpg\r\n";
  aside.write("listing", leer + leer + "GUT      GIF            13  22.12.26  11:37 gut.gif\r\n");
  const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                            environmentWith({{"COMSPEC", kScripts + "listing-interpreter.sh"},
                                             {"TW_LISTING", (aside / "listing").string()}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kProgress + "3 Dateien (GIFs: 1) in Ordnung.\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"gut.gif"});
}

// An interpreter that a signal ends (a crash, the out-of-memory killer,
// Ctrl-C at the terminal, which reaches it while the program ignores it)
// may leave a cut listing that looks whole, or none: the run stops there,
// never reports a clean folder it did not check, and renames nothing more.
// SIGINT is the user's Ctrl-C, an interruption; any other signal a failure.
TEST(Faults, AnInterpreterEndedByASignalStopsTheRun) {
  // A crashing shell must not leave a core file in the folder.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  const std::string firstReport = "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n";
  static const struct {
    const char* on;
    const char* signal;
    const char* before;  // the output before the stop
  } cases[] = {
      {"dir", "KILL", "Pruefen der jpg"},  {"dir", "SEGV", "Pruefen der jpg"},
      {"copy", "KILL", "Pruefen der jpg, jpeg und gif"}, {"ren", "SEGV", ""},
      {"ren", "KILL", ""},                 {"ren", "ABRT", ""},
      {"ren", "TERM", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on) + " " + c.signal);
    TempFolder folder;
    folder.write("a.jpg", gifBytes());
    folder.write("b.gif", jfifBytes());
    const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                              environmentWith({{"COMSPEC", kScripts + "fault-crashing-comspec.sh"},
                                               {"TW_CMD", TYPWACHT_CMD_BIN},
                                               {"TW_ON", c.on},
                                               {"TW_SIGNAL", c.signal}}));
    EXPECT_EQ(run.status, 0);
    const std::string before = *c.before ? kBanner + c.before : kBanner + kProgress + firstReport;
    EXPECT_TRUE(run.out.starts_with(before + "\r\nUnzul\xC3\xA4ssiger Funktionsaufruf" + kStopTail)) << run.out;
    EXPECT_TRUE(run.out.ends_with("0007:0004\r\n")) << run.out;
    EXPECT_EQ(run.out.find("korrigiert."), std::string::npos) << run.out;
    EXPECT_TRUE(folder.exists("a.jpg"));
    EXPECT_TRUE(folder.exists("b.gif"));
    EXPECT_EQ(folder.read("a.jpg"), gifBytes());
    EXPECT_EQ(folder.read("b.gif"), jfifBytes());
  }
  // Ctrl-C that ended a command ends the run as an interruption.
  for (const char* on : {"dir", "copy", "ren"}) {
    SCOPED_TRACE(on);
    TempFolder folder;
    folder.write("a.jpg", gifBytes());
    const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                              environmentWith({{"COMSPEC", kScripts + "fault-crashing-comspec.sh"},
                                               {"TW_CMD", TYPWACHT_CMD_BIN},
                                               {"TW_ON", on},
                                               {"TW_SIGNAL", "INT"}}));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("*Unterbrochen*")) << run.out;
    EXPECT_EQ(run.out.find("Dateien ("), std::string::npos) << run.out;
    EXPECT_EQ(folder.read("a.jpg"), gifBytes());
  }
}

Outcome command(const TempFolder& folder, const std::string& text) {
  return runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({}));
}

// typwacht-cmd with one resource limit lowered, as a shell's ulimit sets it.
Outcome commandWithLimit(const TempFolder& folder, const std::string& text, int resource, rlim_t limit) {
  return runPrepared(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, [&] {
    const rlimit lowered{limit, limit};
    return setrlimit(resource, &lowered) == 0;
  });
}

std::string fileOf(std::size_t size, char c) { return std::string(size, c); }

// What a command could not write whole is not left behind: not a cut
// listing, not a cut join, not an emptied destination; an old file under
// the name keeps its content whole. A file-size limit
// makes every write past its 300th byte fail, whatever the file system.
TEST(Faults, AFileACommandCannotWriteWholeIsRemoved) {
  const std::string refused = "Pfad-/Datei-Zugriffsfehler\r\n";
  static const struct {
    const char* text;
    const char* written;
    bool quiet;  // >nul swallows the message
  } cases[] = {
      {"dir >liste.txt", "liste.txt", false},   {"dir >alt.txt", "alt.txt", false},
      {"dir >ALT.TXT", "alt.txt", false},       {"copy a.txt + b.txt neu.txt", "neu.txt", false},
      {"copy a.txt neu.txt", "neu.txt", false}, {"copy a.txt + b.txt alt.txt >nul", "alt.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder folder;
    folder.write("a.txt", fileOf(400, 'a'));
    folder.write("b.txt", fileOf(200, 'b'));
    folder.write("alt.txt", "old");
    for (int i = 0; i < 10; ++i) folder.write("bild" + std::to_string(i) + ".jpg", "");
    // A new name is never made; an old file keeps its content whole, and no
    // work file stays.
    const std::vector<std::string> expected = folder.names();
    const Outcome run = commandWithLimit(folder, c.text, RLIMIT_FSIZE, 300);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.quiet ? "" : refused);
    EXPECT_EQ(folder.names(), expected);
    EXPECT_EQ(folder.read("alt.txt"), "old");
    EXPECT_EQ(folder.read("a.txt"), fileOf(400, 'a'));
  }
}

// typwacht's own output redirected to a file that reaches the file-size
// limit: the writes fail as on a full disk (SIGXFSZ would end the program
// half-way), and the run checks and renames everything. Only the program
// meets the limit: its interpreter lifts it.
TEST(Faults, OutputPastTheFileSizeLimitDoesNotEndTheRun) {
  TempFolder folder;
  for (int i = 0; i < 30; ++i) folder.write("bild" + std::to_string(10 + i) + ".jpg", gifBytes());
  const std::string outPath = (folder.path().parent_path() / (folder.path().filename().string() + ".out")).string();
  const std::string comspec = kScripts + "unlimited-size-comspec.sh";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const rlimit lowered{512, RLIM_INFINITY};
    if (out < 0 || dup2(out, 1) != 1 || chdir(folder.path().c_str()) != 0 || setenv("COMSPEC", comspec.c_str(), 1) ||
        setenv("TW_CMD", TYPWACHT_CMD_BIN, 1) || setrlimit(RLIMIT_FSIZE, &lowered) != 0)
      _exit(99);
    alarm(120);
    execl(TYPWACHT_BIN, TYPWACHT_BIN, static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(takeTemporaryFile(outPath).size(), 512u);
  std::vector<std::string> renamed;
  for (int i = 0; i < 30; ++i) renamed.push_back("bild" + std::to_string(10 + i) + ".gif");
  EXPECT_EQ(folder.names(), renamed);
}

// A umask without the owner's read and write bits (0277, 0677) makes no
// file the run or the interpreter creates read-only to its owner: the
// listings and a recreated empty picture are deleted, and the run ends as
// usual. What the umask keeps from group and others stays kept from them.
TEST(Faults, AUmaskWithoutTheOwnersWriteBitChangesNothing) {
  for (const mode_t mask : {mode_t{0277}, mode_t{0677}}) {
    SCOPED_TRACE(mask);
    TempFolder folder;
    folder.write("a.jpg", gifBytes());
    folder.write("b.gif", gifBytes());
    folder.write("leer.jpg", "");
    const auto masked = [mask] {
      umask(mask);
      return unsetenv("COMSPEC") == 0;
    };
    const Outcome run = runPrepared(folder.path(), {TYPWACHT_BIN}, masked);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + kProgress + "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n" +
                           "3 Dateien (GIFs: 2), davon wurde 1 Datei korrigiert.\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "b.gif"}));

    const Outcome listed = runPrepared(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir >liste.txt"}, masked);
    EXPECT_EQ(listed.status, 0);
    struct stat st {};
    ASSERT_EQ(stat((folder / "liste.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A folder whose path the system cannot tell any more (its mount was
// detached with umount -l while the run stands in it): DIR still lists it,
// its header naming the drive alone, and the run checks its pictures; an
// error text as a listing would make a clean run of nothing.
TEST(Faults, AFolderWhosePathIsGoneIsStillChecked) {
  TempFolder folder;
  Mounted mounted(folder.path());
  if (const std::string why = enterPrivateMounts(); !why.empty()) GTEST_SKIP() << "no private mount namespace: " << why;
  if (const std::string failed = mounted.tmpfs("mode=0755"); !failed.empty()) GTEST_SKIP() << failed;
  folder.write("urlaub.jpg", gifBytes());
  folder.write("gut.gif", gifBytes());
  // In the folder, its mount detached, and no path left to tell.
  const auto detached = [] {
    char here[4096];
    return unsetenv("COMSPEC") == 0 && umount2(".", MNT_DETACH) == 0 && getcwd(here, sizeof here) == nullptr;
  };
  const Outcome run = runPrepared(folder.path(), {TYPWACHT_BIN}, detached);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "2 Dateien (GIFs: 2), davon wurde 1 Datei korrigiert.\r\n");
}

// A join the run's COPY could not write (a read-only typwacht.qua planted
// in the folder; >nul hides the refusal) is never read as the listing:
// its planted line would have an empty file deleted, and the real pictures
// would go unchecked. The run stops instead, and changes nothing.
TEST(Faults, AJoinThisRunDidNotWriteIsNeverRead) {
  TempFolder folder;
  folder.write("urlaub.jpg", gifBytes());
  folder.write("leer.gif", "");
  folder.write("typwacht.qua", "LEER     GIF         0  22.12.26  11:37 leer.gif\r\n\x1A");
  ASSERT_TRUE(makeReadOnly(folder / "typwacht.qua"));
  const Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with(kBanner + "Pruefen der jpg, jpeg und gif\r\nPfad-/Datei-Zugriffsfehler" + kStopTail))
      << run.out;
  EXPECT_TRUE(run.out.ends_with("0002:0004\r\n")) << run.out;
  EXPECT_TRUE(folder.exists("leer.gif"));
  EXPECT_EQ(folder.read("urlaub.jpg"), gifBytes());
}

// The same for a join planted in another letter case, alone or beside a
// twin: the run's COPY means that file too, cannot write it, and the run
// stops rather than read it.
TEST(Faults, AJoinPlantedInAnotherLetterCaseIsNeverRead) {
  for (const std::vector<std::string>& planted : std::vector<std::vector<std::string>>{
           {"TYPWACHT.QUA"}, {"Typwacht.qua"}, {"TYPWACHT.QUA", "typwacht.QUA"}}) {
    SCOPED_TRACE(planted.back());
    TempFolder folder;
    folder.write("urlaub.jpg", gifBytes());
    folder.write("leer.gif", "");
    for (const std::string& name : planted) {
      folder.write(name, "LEER     GIF         0  22.12.26  11:37 leer.gif\r\n\x1A");
      ASSERT_TRUE(makeReadOnly(folder / name));
    }
    const Outcome run = runTypwacht(folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "Pruefen der jpg, jpeg und gif\r\nPfad-/Datei-Zugriffsfehler" + kStopTail +
                           "0002:0004\r\n");
    EXPECT_TRUE(folder.exists("leer.gif"));
    EXPECT_EQ(folder.read("urlaub.jpg"), gifBytes());
  }
}

// Until its rename has run, the examined picture is held by a reference
// that only keeps it (O_PATH), not open: while it is held, another program
// that saves over the name (a new file renamed over the old one) cannot
// have the old file's number given to a newer file, which the rename would
// then take for the examined one.
TEST(Faults, TheExaminedPictureIsHeldUntilItsRenameHasRun) {
  TempFolder folder;
  TempFolder aside;
  folder.write("urlaub.jpg", gifBytes());
  const std::string log = (aside / "held.log").string();
  const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                            environmentWith({{"COMSPEC", kScripts + "held-examined-comspec.sh"},
                                             {"TW_CMD", TYPWACHT_CMD_BIN},
                                             {"TW_LOG", log}}));
  EXPECT_EQ(run.out, kBanner + kProgress + "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n" +
                         "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  std::ifstream in(log);
  std::string name;
  std::string flags;
  ASSERT_TRUE(in >> name >> flags) << "the program held nothing of the examined file during its rename";
  EXPECT_EQ(name, "urlaub.jpg");
  EXPECT_NE(std::stoul(flags, nullptr, 8) & O_PATH, 0u) << flags << ": held open, not by a reference only";
  EXPECT_FALSE(in >> name) << "held twice";
  EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.gif"});
}

// The same on a disk that fills up: the redirection file and the COPY
// destination go, the disk-full message stays.
TEST(Faults, AFileThatFillsTheDiskIsRemoved) {
  TempFolder folder;
  Mounted mounted(folder.path());
  if (const std::string why = mountSmallDisk(mounted); !why.empty()) GTEST_SKIP() << why;
  folder.write("a.txt", fileOf(40000, 'a'));
  for (int i = 0; i < 400; ++i) folder.write("e" + std::to_string(1000 + i) + std::string(200, 'x') + ".jpg", "");
  const std::size_t names = folder.names().size();
  const std::string full = "Nicht genügend Speicherplatz auf dem Datenträger\r\n";
  for (const auto& [text, out, written] : {std::tuple{"copy a.txt + a.txt b.txt", full, "b.txt"},
                                           std::tuple{"copy a.txt + a.txt b.txt >nul", std::string(), "b.txt"},
                                           std::tuple{"dir >liste.txt", full, "liste.txt"}}) {
    const Outcome run = command(folder, text);
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.out, out) << text;
    EXPECT_FALSE(folder.exists(written)) << text;
    EXPECT_EQ(folder.names().size(), names) << text;
  }
  EXPECT_EQ(folder.read("a.txt"), fileOf(40000, 'a'));
}

// Out of memory, the interpreter says so in German and fails; what it was
// to write is not left behind. The limit is on the address space, which
// the sanitizers' shadow memory alone exceeds. A listing needs memory for
// every entry it shows (COPY reads piece by piece and needs none): 8,000
// names of 200 bytes and more are over two megabytes in the table alone,
// and as much again in their lines, against a limit of three.
TEST(Faults, AnInterpreterOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a low address-space limit";
#endif
  TempFolder folder;
  const std::string stem(200, 'n');
  for (int i = 10000; i < 18000; ++i) folder.write(stem + std::to_string(i) + ".jpg", "");
  const std::vector<std::string> names = folder.names();
  static const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"dir", "Nicht genügend Arbeitsspeicher\r\n"},
      {"dir *.jpg", "Nicht genügend Arbeitsspeicher\r\n"},
      {"dir >liste.txt", "Nicht genügend Arbeitsspeicher\r\n"},
      {"dir *.jpg >nul", ""},
  };
  for (const auto& c : cases) {
    const Outcome run = commandWithLimit(folder, c.text, RLIMIT_AS, rlim_t{3} << 20);
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_EQ(run.out, c.out) << c.text;
    EXPECT_EQ(folder.names(), names) << c.text;
  }
}

// COPY reads its sources piece by piece: files far larger than the memory
// it may have are joined, each up to its first 0x1A (met beyond the first
// pieces read), or copied byte for byte.
TEST(Faults, ACopyNeedsNoMemoryForWhatItCopies) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a low address-space limit";
#endif
  TempFolder folder;
  std::string first(6 << 20, 'a');
  for (std::size_t i = 0; i < first.size(); i += 4099) first[i] = '\n';
  first[(5 << 20) + 3] = '\x1A';
  const std::string second = std::string(3 << 20, 'b') + "\x1A" + "rest";
  folder.write("eins.txt", first);
  folder.write("zwei.txt", second);
  const rlim_t limit = rlim_t{3} << 20;
  const Outcome joined = commandWithLimit(folder, "copy eins.txt + zwei.txt neu.txt", RLIMIT_AS, limit);
  EXPECT_EQ(joined.status, 0);
  EXPECT_EQ(joined.out, "        1 Datei(en) kopiert\r\n");
  EXPECT_TRUE(folder.read("neu.txt") == first.substr(0, (5 << 20) + 3) + std::string(3 << 20, 'b') + "\x1A");
  const Outcome copied = commandWithLimit(folder, "copy eins.txt kopie.txt", RLIMIT_AS, limit);
  EXPECT_EQ(copied.status, 0);
  EXPECT_TRUE(folder.read("kopie.txt") == first);
}

// A disk that is full before the listing is written out: the run must not
// take a cut listing for the whole folder, and keeps every picture. The
// interpreter removes a redirection or COPY file it could not write whole,
// so the run stops where it deletes the first partial listing; the later
// ones are left, as after every stop. A cut or emptied one left behind
// would be read as an empty listing, "0 Dateien  in Ordnung." for a folder
// never checked. Skipped where no small disk can be mounted.
TEST(Faults, AFullDiskWhileTheListingIsWrittenStopsTheRun) {
  TempFolder folder;
  Mounted mounted(folder.path());
  if (const std::string why = mountSmallDisk(mounted); !why.empty()) GTEST_SKIP() << why;

  // Three pictures with content take three of the sixteen pages; the listing
  // of four hundred long names would need some twenty-five.
  for (const char* name : {"a1.jpg", "a2.jpg", "a3.gif"}) folder.write(name, gifBytes() + name);
  for (int i = 0; i < 400; ++i) folder.write("e" + std::to_string(1000 + i) + std::string(200, 'x') + ".jpg", "");
  const std::multiset<std::string> contents = contentsOf(folder);
  ASSERT_EQ(contents.size(), 3u);

  const Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(kStopTail), std::string::npos)
      << "no failure report: " << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
  EXPECT_EQ(run.out.find(" in Ordnung.\r\n"), std::string::npos);
  EXPECT_EQ(run.out.find(" korrigiert.\r\n"), std::string::npos);
  EXPECT_TRUE(stoppedWith(run.out, "Datei nicht gefunden")) << run.out;
  EXPECT_FALSE(folder.exists("tw-gif.txt"));
  EXPECT_EQ(contentsOf(folder, false), contents);
}

}  // namespace
}  // namespace tw
