// The DOS view while another program changes the folder between two of its
// system calls. The window is opened on purpose: this test program puts its
// own openat and renameat2 in front of the C library's, and each runs a
// hook, armed for one name, right before (or after) the real call.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
Hook afterRenameat2From;  // after a rename away from the name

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
    view_ = DosView{FileHandle{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    ASSERT_GE(view_.folderFd(), 0);
  }
  void TearDown() override {
    beforeOpenat = {};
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
    return fileIdOf(st);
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
    const DosResult<FileHandle> opened = view_.open("a.jpg", access);
    EXPECT_FALSE(beforeOpenat.act);  // the hook ran
    EXPECT_EQ(opened.status.refusal, Refusal::kNotFound);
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
    Refusal refusal;
  } cases[] = {
      {"picture", Access::kReadWrite, Refusal::kNone}, {"picture", Access::kWrite, Refusal::kNone},
      {"picture", Access::kRead, Refusal::kNone},      {"locked", Access::kReadWrite, Refusal::kReadOnly},
      {"locked", Access::kRead, Refusal::kNone},       {"folder", Access::kRead, Refusal::kIsFolder},
      {"fifo", Access::kReadWrite, Refusal::kNotFound}, {"fifo", Access::kRead, Refusal::kNotFound},
      {"missing", Access::kRead, Refusal::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(static_cast<int>(c.access)));
    fs::remove(dir_ / "link.jpg");
    fs::create_symlink(outside_ / c.target, dir_ / "link.jpg");
    struct stat st {};
    DosResult<FileHandle> opened = view_.open("link.jpg", c.access, &st);
    EXPECT_EQ(opened.status.refusal, c.refusal);
    if (c.refusal != Refusal::kNone) continue;
    EXPECT_EQ(fileIdOf(st), idOf(outside_ / c.target));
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

}  // namespace
}  // namespace tw::dos
