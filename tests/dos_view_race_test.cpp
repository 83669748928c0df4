// The DOS view while another program changes the folder between two of its
// system calls. The window is opened on purpose: this test program puts its
// own openat and renameat2 in front of the C library's, and each runs a
// hook, armed for one name, right before (or after) the real call.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_view.h"

namespace {

// A hook that runs once, at the first call of its kind on exactly `name`.
struct Hook {
  std::string name;
  std::function<void()> act;

  void fireFor(const char* path) {
    if (!act || name != path) return;
    const std::function<void()> now = std::move(act);
    act = nullptr;
    now();
  }
};

Hook beforeOpenat;
Hook beforeRenameat2From;  // before a rename away from the name
Hook afterRenameat2From;   // after a rename away from the name

template <typename Function>
Function real(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  beforeOpenat.fireFor(path);
  static const auto call = real<int (*)(int, const char*, int, ...)>("openat");
  return call(folder, path, flags, mode);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  static const auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  beforeRenameat2From.fireFor(from);
  const int result = call(fromFolder, from, toFolder, to, flags);
  const int err = errno;
  if (result == 0) afterRenameat2From.fireFor(from);
  errno = err;
  return result;
}

namespace tw::dos {
namespace {

namespace fs = std::filesystem;

// A fresh folder with a DOS view of it, and a folder beside it that stands
// for everything outside.
class DosViewRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dos-view-race-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "pictures";
    outside_ = root_ / "outside";
    fs::create_directory(dir_);
    fs::create_directory(outside_);
    view_ = DosView{os::Fd{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    ASSERT_GE(view_.folderFd(), 0);
  }
  void TearDown() override {
    beforeOpenat = {};
    beforeRenameat2From = {};
    afterRenameat2From = {};
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void write(const fs::path& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& e : fs::directory_iterator(dir_)) result.push_back(e.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  FileId idOf(const fs::path& path) const {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  // Puts a link to `target` in place of the name, as another program would.
  void swapInLink(const std::string& name, const fs::path& target) const {
    const fs::path link = dir_ / (name + ".new");
    fs::create_symlink(target, link);
    fs::rename(link, dir_ / name);
  }

  fs::path root_;
  fs::path dir_;
  fs::path outside_;
  DosView view_;
};

// A FIFO's reading end, open before the test acts. Once a writer has come
// and gone, poll reports POLLHUP: so it tells whether anyone opened the FIFO
// for writing.
class FifoWatch {
 public:
  explicit FifoWatch(const fs::path& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~FifoWatch() { ::close(fd_); }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;
  bool writerCame() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
  }

 private:
  int fd_ = -1;
};

TEST_F(DosViewRaceTest, ALinkToAFifoSwappedInJustBeforeTheOpenIsNeverOpened) {
  for (const Access access : {Access::kReadWrite, Access::kWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    fs::remove(dir_ / "a.jpg");
    write(dir_ / "a.jpg", "GIF89a");
    const fs::path fifo = outside_ / "fifo";
    FifoWatch watch(fifo);
    beforeOpenat = {"a.jpg", [&] { swapInLink("a.jpg", fifo); }};
    const Result<os::Fd> opened = view_.open("a.jpg", access);
    EXPECT_FALSE(beforeOpenat.act);  // the hook ran
    EXPECT_EQ(opened.error, FileError::kNotFound);
    EXPECT_FALSE(watch.writerCame());
    fs::remove(fifo);
  }
}

TEST_F(DosViewRaceTest, ALinkIsFollowedOnlyToARegularFile) {
  write(outside_ / "picture", "GIF89a");
  write(outside_ / "locked", "GIF89a");
  ASSERT_EQ(chmod((outside_ / "locked").c_str(), 0444), 0);
  fs::create_directory(outside_ / "folder");
  FifoWatch watch(outside_ / "fifo");
  static const struct {
    const char* target;
    Access access;
    FileError refusal;
  } cases[] = {
      {"picture", Access::kReadWrite, FileError::kNone},  {"picture", Access::kWrite, FileError::kNone},
      {"picture", Access::kRead, FileError::kNone},       {"locked", Access::kReadWrite, FileError::kReadOnly},
      {"locked", Access::kRead, FileError::kNone},        {"folder", Access::kRead, FileError::kIsDirectory},
      {"fifo", Access::kReadWrite, FileError::kNotFound}, {"fifo", Access::kRead, FileError::kNotFound},
      {"missing", Access::kRead, FileError::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(static_cast<int>(c.access)));
    fs::remove(dir_ / "link.jpg");
    fs::create_symlink(outside_ / c.target, dir_ / "link.jpg");
    FileFacts st;
    Result<os::Fd> opened = view_.open("link.jpg", c.access, &st);
    EXPECT_EQ(opened.error, c.refusal);
    if (c.refusal != FileError::kNone) continue;
    EXPECT_EQ(st.id, idOf(outside_ / c.target));
    const int mode = fcntl(opened.value.fd(), F_GETFL) & O_ACCMODE;
    EXPECT_EQ(mode, c.access == Access::kRead ? O_RDONLY : c.access == Access::kWrite ? O_WRONLY : O_RDWR);
    if (c.access != Access::kWrite) {
      char bytes[6];
      EXPECT_EQ(::read(opened.value.fd(), bytes, sizeof bytes), 6);
    }
  }
  EXPECT_FALSE(watch.writerCame());
  EXPECT_EQ(read(outside_ / "picture"), "GIF89a");
}

// The name removeExamined moves a file aside to.
std::string asideOf(const std::string& name) { return name + ".typwacht-" + std::to_string(getpid()); }

TEST_F(DosViewRaceTest, RemoveExaminedDeletesOnlyTheExaminedEmptyFile) {
  struct Case {
    const char* label;
    std::function<void()> before;  // between the probe and the deletion
    std::function<void()> aside;   // right after the name was moved aside
    bool deleted;
    std::vector<std::string> names;
    std::string content;  // of a.jpg afterwards, when it is there
  };
  const std::string full = "GIF89a, a whole picture";
  const auto renameFullOver = [&] {
    write(dir_ / "download.part", full);
    fs::rename(dir_ / "download.part", dir_ / "a.jpg");
  };
  const Case cases[] = {
      {"nobody else acts", nullptr, nullptr, true, {}, ""},
      {"a full file renamed over it before", renameFullOver, nullptr, false, {"a.jpg"}, full},
      {"a full file renamed to the name once it was moved aside", nullptr, renameFullOver, true, {"a.jpg"}, full},
      {"written to before",
       [&] { std::ofstream(dir_ / "a.jpg", std::ios::app) << full; },
       nullptr,
       false,
       {"a.jpg"},
       full},
      {"replaced by a link to another empty file",
       [&] {
         write(outside_ / "other", "");
         swapInLink("a.jpg", outside_ / "other");
       },
       nullptr,
       false,
       {"a.jpg"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    view_ = DosView{os::Fd{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    write(dir_ / "a.jpg", "");
    const FileId examined = idOf(dir_ / "a.jpg");
    if (c.before) c.before();
    if (c.aside) afterRenameat2From = {"a.jpg", c.aside};
    const os::ActResult removed = view_.removeExamined("a.jpg", os::Examined::identifiedAs(examined));
    EXPECT_EQ(removed.error, FileError::kNone) << fileErrorName(removed.error);
    EXPECT_EQ(removed.done(), c.deleted);
    EXPECT_EQ(names(), c.names);
    if (!c.names.empty()) {
      EXPECT_EQ(read(dir_ / "a.jpg"), c.content);
    }
  }
}

TEST_F(DosViewRaceTest, RemoveExaminedFollowsALinkOnlyToDeleteTheLink) {
  write(outside_ / "empty", "");
  fs::create_symlink(outside_ / "empty", dir_ / "a.jpg");
  EXPECT_TRUE(view_.removeExamined("a.jpg", os::Examined::identifiedAs(idOf(outside_ / "empty"))).done());
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(fs::exists(outside_ / "empty"));
}

TEST_F(DosViewRaceTest, RemoveExaminedPutsBackWhatItMustNotDelete) {
  // Read-only: refused, and back under its name.
  write(dir_ / "locked.jpg", "");
  ASSERT_EQ(chmod((dir_ / "locked.jpg").c_str(), 0444), 0);
  const os::ActResult locked =
      view_.removeExamined("locked.jpg", os::Examined::identifiedAs(idOf(dir_ / "locked.jpg")));
  EXPECT_EQ(locked.error, FileError::kReadOnly);
  EXPECT_EQ(names(), std::vector<std::string>{"locked.jpg"});
  // Missing: nothing moved.
  EXPECT_EQ(view_.removeExamined("gone.jpg", os::Examined()).error, FileError::kNotFound);
  EXPECT_EQ(view_.removeExamined("../locked.jpg", os::Examined()).error, FileError::kInvalidName);
  EXPECT_EQ(names(), std::vector<std::string>{"locked.jpg"});
}

TEST_F(DosViewRaceTest, RemoveExaminedNeverReplacesAName) {
  // A name of its kind left by an earlier run stays as it is.
  write(dir_ / "a.jpg", "");
  write(dir_ / asideOf("a.jpg"), "left by another run");
  EXPECT_TRUE(view_.removeExamined("a.jpg", os::Examined::identifiedAs(idOf(dir_ / "a.jpg"))).done());
  EXPECT_EQ(names(), std::vector<std::string>{asideOf("a.jpg")});
  EXPECT_EQ(read(dir_ / asideOf("a.jpg")), "left by another run");
  fs::remove(dir_ / asideOf("a.jpg"));

  // A name of 255 bytes is cut to make room for the ending.
  const std::string longName = std::string(251, 'l') + ".jpg";
  write(dir_ / longName, "");
  EXPECT_TRUE(view_.removeExamined(longName, os::Examined::identifiedAs(idOf(dir_ / longName))).done());
  EXPECT_TRUE(names().empty());

  // A file that is not to be deleted (written to once it was moved aside)
  // cannot go back once another program has made a new file of its name
  // meanwhile: it stays where it was moved, and the result says so and
  // where. Nothing is lost.
  write(dir_ / "b.jpg", "");
  const FileId examined = idOf(dir_ / "b.jpg");
  write(dir_ / "b.jpg.new", "newer");
  afterRenameat2From = {"b.jpg", [&] {
                          std::ofstream(dir_ / asideOf("b.jpg"), std::ios::app) << "full";
                          fs::rename(dir_ / "b.jpg.new", dir_ / "b.jpg");
                        }};
  const os::ActResult clash = view_.removeExamined("b.jpg", os::Examined::identifiedAs(examined));
  EXPECT_EQ(clash.error, FileError::kExists);
  EXPECT_TRUE(clash.otherFile);
  EXPECT_EQ(clash.strandedAt, asideOf("b.jpg"));
  EXPECT_EQ(names(), (std::vector<std::string>{"b.jpg", asideOf("b.jpg")}));
  EXPECT_EQ(read(dir_ / "b.jpg"), "newer");
  EXPECT_EQ(read(dir_ / asideOf("b.jpg")), "full");
}

// A rename renames only the file its entry was resolved to: another file
// that another program puts under the name, or exchanges with it
// (RENAME_EXCHANGE), right before the rename is put back and left as it is
// (otherFile); a new name taken in that instant is never replaced. No name
// moved aside is left behind.
TEST_F(DosViewRaceTest, RenameTakesOnlyTheFileItsEntryWasResolvedTo) {
  static const struct {
    const char* name;
    std::function<void(const fs::path&)> act;  // right before the rename away from a.jpg
    const char* result;
    std::vector<std::string> names;
    const char* aJpg;  // what a.jpg holds afterwards, if it is there
  } cases[] = {
      {"nothing meanwhile", [](const fs::path&) {}, "done", {"a.gif", "b.jpg"}, ""},
      {"another file put in its place",
       [](const fs::path& dir) {
         std::ofstream(dir / "new.tmp", std::ios::binary) << "theirs";
         fs::rename(dir / "new.tmp", dir / "a.jpg");
       },
       "other file", {"a.jpg", "b.jpg"}, "theirs"},
      {"exchanged with another file",
       [](const fs::path& dir) {
         const std::string a = (dir / "a.jpg").string();
         const std::string b = (dir / "b.jpg").string();
         ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
       },
       "other file", {"a.jpg", "b.jpg"}, "b"},
      {"the new name taken in that instant",
       [](const fs::path& dir) { std::ofstream(dir / "a.gif", std::ios::binary) << "theirs"; }, "kExists",
       {"a.gif", "a.jpg", "b.jpg"}, "mine"},
  };
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    write(dir_ / "a.jpg", "mine");
    write(dir_ / "b.jpg", "b");
    const Result<DosEntry> entry = view_.lookupExact("a.jpg");
    ASSERT_TRUE(entry.ok()) << c.name;
    beforeRenameat2From = Hook{"a.jpg", [&] { c.act(dir_); }};
    const os::ActResult renamed = view_.rename(entry.value, "a.gif", RenameClash::knownFree());
    EXPECT_EQ(renamed.done() ? "done" : renamed.otherFile ? "other file" : fileErrorName(renamed.error), c.result)
        << c.name;
    EXPECT_EQ(names(), c.names) << c.name;
    if (*c.aJpg) {
      EXPECT_EQ(read(dir_ / "a.jpg"), c.aJpg) << c.name;
    } else {
      EXPECT_EQ(read(dir_ / "a.gif"), "mine") << c.name;
    }
    EXPECT_EQ(read(dir_ / "b.jpg"), c.names.size() == 2 && std::string(c.aJpg) == "b" ? "mine" : "b") << c.name;
  }
}

// A signal that arrives between the steps acts only once they are done: the
// handler never sees the file under the name it was moved aside to.
volatile sig_atomic_t signalSawAside = -1;
char asidePath[4096];

TEST_F(DosViewRaceTest, NoSignalActsBetweenTheSteps) {
  for (const bool examined : {true, false}) {
    SCOPED_TRACE(examined);
    write(dir_ / "a.jpg", "");
    std::snprintf(asidePath, sizeof asidePath, "%s", (dir_ / asideOf("a.jpg")).c_str());
    struct sigaction action {};
    action.sa_handler = [](int) { signalSawAside = access(asidePath, F_OK) == 0; };
    sigemptyset(&action.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    signalSawAside = -1;
    // Not the examined file any more once it is written to: put back.
    afterRenameat2From = {"a.jpg", [&] {
                            if (!examined) std::ofstream(dir_ / asideOf("a.jpg"), std::ios::app) << "x";
                            raise(SIGUSR1);
                          }};
    const FileId id = idOf(dir_ / "a.jpg");
    const os::ActResult removed = view_.removeExamined("a.jpg", os::Examined::identifiedAs(id));
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(removed.done(), examined);
    EXPECT_EQ(signalSawAside, 0);
    EXPECT_EQ(names(), examined ? std::vector<std::string>{} : std::vector<std::string>{"a.jpg"});
    fs::remove(dir_ / "a.jpg");
  }
}

}  // namespace
}  // namespace tw::dos
