// The built typwacht-cmd fed hostile names and a folder it may not write:
// names stay names, nothing outside the folder changes, refusals are
// messages.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

using Names = std::vector<std::string>;

// A folder "work" inside a temporary folder, so that a test can see whether
// anything outside the folder was touched.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work());
    root_.write("outside.txt", "outside");
  }
  fs::path work() const { return root_ / "work"; }
  void add(const std::string& name, const std::string& content = "x") const { root_.write("work/" + name, content); }
  Names workNames() const {
    Names names;
    for (const auto& e : fs::directory_iterator(work())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool outsideUntouched() const {
    return root_.names() == Names{"outside.txt", "work"} && root_.read("outside.txt") == "outside" &&
           !fs::exists(fs::current_path() / "pwned");
  }
  TempFolder root_;
};

Outcome command(const fs::path& folder, const std::string& text) {
  return runIn(folder, {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({}));
}

TEST_F(Sandbox, HostileNamesAreOnlyNames) {
  static const struct {
    Names before;
    const char* text;
    Names after;
  } cases[] = {
      {{"a;b.gif"}, "ren a;b.gif $(touch${IFS}pwned).gif", {"$(touch${IFS}pwned).gif"}},
      {{"x&y.jpg"}, "ren x&y.jpg `touch${IFS}pwned`.jpg", {"`touch${IFS}pwned`.jpg"}},
      {{"a.gif"}, "ren a.gif b.gif;touch${IFS}pwned", {"b.gif;touch${IFS}pwned"}},
      {{"a.gif"}, "ren a.gif 'b.gif'&&touch${IFS}pwned", {"'b.gif'&&touch${IFS}pwned"}},
      {{"a.gif"}, "ren a.gif \"b.gif\"", {"a.gif"}},
      {{"a.gif"}, "ren a.gif b.gif|touch${IFS}pwned", {"a.gif"}},
      {{"a.gif"}, "ren a.gif b>pwned", {"a.gif"}},
      {{"a.gif"}, "ren a.gif b<pwned", {"a.gif"}},
      {{"a.gif"}, "ren a.gif ^%PATH%.gif", {"^%PATH%.gif"}},
      {{"a.gif"}, "dir *.gif|touch${IFS}pwned", {"a.gif"}},
      {{"a.gif"}, "copy a.gif + a.gif&&touch${IFS}pwned c.gif", {"a.gif", "c.gif"}},
      {{"a.gif"}, "copy a.gif ../pwned", {"a.gif"}},
      {{"a.gif"}, "copy a.gif ..\\pwned", {"a.gif"}},
      {{"a.gif"}, "copy ../outside.txt + a.gif c.gif", {"a.gif", "c.gif"}},
      {{"a.gif"}, "ren ../outside.txt pwned", {"a.gif"}},
      {{"a.gif"}, "ren a.gif ../pwned", {"a.gif"}},
      {{"a.gif"}, "dir >../pwned", {"a.gif"}},
      {{"a.gif"}, "dir >..", {"a.gif"}},
      {{"a.gif"}, "dir *.gif >x;touch${IFS}pwned", {"a.gif", "x;touch${IFS}pwned"}},
      // Names DOS could not show are never resolved, never touched.
      {{"q\"z.gif", "p|q.gif"}, "ren q\"z.gif a.gif", {"p|q.gif", "q\"z.gif"}},
      {{"q\"z.gif", "p|q.gif"}, "copy p|q.gif + q\"z.gif c.gif", {"p|q.gif", "q\"z.gif"}},
  };
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
    for (const auto& name : c.before) add(name);
    const Outcome run = command(work(), c.text);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << c.text;
    EXPECT_EQ(workNames(), c.after) << c.text;
    EXPECT_TRUE(outsideUntouched()) << c.text;
  }
}

// A link as a redirection or COPY destination gives way to a new file of
// the folder, as a hard-linked name does: what it points to is never
// written, nor created.
TEST_F(Sandbox, LinksOutOfTheFolderAreNeverWrittenThrough) {
  static const struct {
    const char* text;
    const char* out;
    const char* startsWith;  // of the new file
  } cases[] = {
      {"copy a.gif + a.gif link.txt", "        1 Datei(en) kopiert\r\n", "aa\x1A"},
      {"copy a.gif link.txt", "        1 Datei(en) kopiert\r\n", "a"},
      {"dir >link.txt", "", "\r\n Datentr"},
      {"dir >LINK.TXT", "", "\r\n Datentr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
    add("a.gif", "a");
    fs::create_symlink(root_ / "outside.txt", work() / "link.txt");
    const Outcome run = command(work(), c.text);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(work() / "link.txt")));
    std::ifstream in(work() / "link.txt", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written.starts_with(c.startsWith)) << written;
    EXPECT_TRUE(outsideUntouched());
  }
}

// A file named like a work file that is also named outside the folder: the
// command gives the name a new file of its own, and the other name keeps
// its content.
TEST_F(Sandbox, HardLinksAreReplacedNeverWrittenThrough) {
  static const struct {
    const char* text;
    const char* linked;
    const char* startsWith;  // of the new file
  } cases[] = {
      {"dir *.gif >tw-gif.txt", "tw-gif.txt", "\r\n Datentr"},
      {"dir *.gif >TW-GIF.TXT", "tw-gif.txt", "\r\n Datentr"},
      {"copy a.gif typwacht.qua", "typwacht.qua", "GIF89a"},
      {"copy a.gif + a.gif typwacht.qua >nul", "typwacht.qua", "GIF89a"},
      {"copy a.gif TYPWACHT.QUA", "typwacht.qua", "GIF89a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
    add("a.gif", "GIF89a");
    fs::create_hard_link(root_ / "outside.txt", work() / c.linked);
    const Outcome run = command(work(), c.text);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(outsideUntouched());
    EXPECT_EQ(workNames(), (Names{"a.gif", c.linked}));
    EXPECT_TRUE(root_.read("work/" + std::string(c.linked)).starts_with(c.startsWith));
    EXPECT_EQ(fs::hard_link_count(root_ / "outside.txt"), 1u);
    EXPECT_EQ(fs::hard_link_count(work() / c.linked), 1u);
  }
}

TEST_F(Sandbox, AReadOnlyHardLinkIsRefusedAndKept) {
  add("a.gif", "GIF89a");
  fs::create_hard_link(root_ / "outside.txt", work() / "tw-gif.txt");
  ASSERT_EQ(chmod((root_ / "outside.txt").c_str(), 0444), 0);
  for (const char* text : {"dir >tw-gif.txt", "copy a.gif tw-gif.txt"}) {
    const Outcome run = command(work(), text);
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.out, "Zugriff verweigert\r\n") << text;
    EXPECT_TRUE(outsideUntouched()) << text;
    EXPECT_EQ(fs::hard_link_count(root_ / "outside.txt"), 2u) << text;
  }
}

// Runs typwacht-cmd in `folder`; as root, under the user nobody, so that the
// folder's permissions hold for it.
Outcome commandAsUser(const fs::path& folder, const std::string& text) {
  return runPrepared(folder, {TYPWACHT_CMD_BIN, "/C", text}, [] {
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
  });
}

TEST_F(Sandbox, AReadOnlyFolderGivesMessages) {
  add("a.gif", "a");
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(work().c_str(), 0555), 0);
  static const struct {
    const char* text;
    int status;
    const char* out;  // nullptr: only the status is checked
  } cases[] = {
      {"ren a.gif b.gif", 1, "Zugriff verweigert\r\n"},
      {"dir *.gif >liste.txt", 1, "Zugriff verweigert\r\n"},
      {"copy a.gif + a.gif c.gif", 1, "Zugriff verweigert\r\n"},
      {"dir *.gif", 0, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome run = commandAsUser(work(), c.text);
    EXPECT_EQ(run.status, c.status) << c.text;
    if (c.out) {
      EXPECT_EQ(run.out, c.out) << c.text;
    }
    EXPECT_EQ(workNames(), Names{"a.gif"}) << c.text;
  }
}

}  // namespace
}  // namespace tw
