// The programs as users get them: installed with `cmake --install` into a
// fresh prefix, and unpacked from the Debian package that `cpack -G DEB`
// builds. Each copy is run in fresh folders with no COMSPEC, so it has to
// find its bundled interpreter in ../libexec/typwacht/.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_sequence.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with
// everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "typwacht-install-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Name and content of every file in `folder`.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

struct Outcome {
  int status = -1;  // exit status, 128 + signal, or -1 when it did not start
  std::string out;
  std::string err;
};

// Starts argv[0] with explicit arguments (no shell) in `folder`, standard
// input from /dev/null, standard output and error into files in `scratch`,
// and waits for it. `searchPath`: posix_spawnp, else posix_spawn.
Outcome spawn(const std::vector<std::string>& arguments, const fs::path& folder, char* const* envp, bool searchPath,
              const fs::path& scratch) {
  const fs::path outPath = scratch / "stdout";
  const fs::path errPath = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<char*> argv;
  for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp)
                               : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (error != 0) {
    outcome.err = "cannot start " + arguments[0] + ": " + std::strerror(error);
    return outcome;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readFile(outPath);
  outcome.err = readFile(errPath);
  return outcome;
}

// A build tool (cmake, cpack, dpkg), found on PATH, with our environment.
Outcome runTool(const std::vector<std::string>& arguments, const fs::path& folder, const fs::path& scratch) {
  return spawn(arguments, folder, environ, true, scratch);
}

// One of our programs, by its path, with exactly the environment given.
Outcome runProgram(const fs::path& program, const fs::path& folder, const std::vector<std::string>& environment,
                   const fs::path& scratch) {
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  return spawn({program.string()}, folder, envp.data(), false, scratch);
}

std::vector<std::string> environmentWithoutComspec() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string_view(*entry).rfind("COMSPEC=", 0) != 0) entries.emplace_back(*entry);
  return entries;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return false;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const std::vector<std::string> kInstalledFiles = {
    "bin/typwacht",
    "libexec/typwacht/typwacht-cmd",
    "share/man/man1/typwacht.1.gz",
    "share/man/man1/typwacht-cmd.1.gz",
    "share/man/de/man1/typwacht.1.gz",
    "share/man/de/man1/typwacht-cmd.1.gz",
    "share/doc/typwacht/copyright",
    "share/doc/typwacht/changelog.gz",
    "share/bash-completion/completions/typwacht",
};

// Installed files compressed from a file of the source tree.
const struct {
  const char* installed;
  const char* source;
} kCompressed[] = {
    {"share/man/man1/typwacht.1.gz", "man/typwacht.1"},
    {"share/man/man1/typwacht-cmd.1.gz", "man/typwacht-cmd.1"},
    {"share/man/de/man1/typwacht.1.gz", "man/de/typwacht.1"},
    {"share/man/de/man1/typwacht-cmd.1.gz", "man/de/typwacht-cmd.1"},
    {"share/doc/typwacht/changelog.gz", "cmake/debian/changelog"},
};

const fs::path kSource = TYPWACHT_SOURCE_DIR;

// Every installed file is there, the programs are executable, and each
// compressed file holds its source as `gzip -9n` packs it: the header
// names no file and no time, and says "best compression".
void expectInstalledFiles(const fs::path& prefix, const fs::path& scratch) {
  for (const std::string& file : kInstalledFiles)
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file << " missing under " << prefix;
  for (const char* program : {"bin/typwacht", "libexec/typwacht/typwacht-cmd"})
    EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program << " not executable";
  for (const auto& c : kCompressed) {
    const std::string packed = readFile(prefix / c.installed);
    ASSERT_GE(packed.size(), 10u) << c.installed;
    EXPECT_EQ(packed.substr(0, 3), "\x1f\x8b\x08") << c.installed << ": not gzip";
    EXPECT_EQ(packed[3], '\0') << c.installed << ": header holds a name or comment";
    EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0')) << c.installed << ": header holds a time";
    EXPECT_EQ(packed[8], '\2') << c.installed << ": not packed with -9";
    const Outcome unpacked = runTool({"gzip", "-dc", (prefix / c.installed).string()}, scratch, scratch);
    EXPECT_EQ(unpacked.status, 0) << c.installed << ": " << unpacked.err;
    EXPECT_TRUE(unpacked.out == readFile(kSource / c.source)) << c.installed << " is not " << c.source;
  }
  EXPECT_EQ(readFile(prefix / "share/doc/typwacht/copyright"), readFile(kSource / "cmake/debian/copyright"));
  // bash-completion sources the file under the command's own name.
  EXPECT_EQ(readFile(prefix / "share/bash-completion/completions/typwacht"),
            readFile(kSource / "completion/typwacht.bash"));
  EXPECT_FALSE(fs::exists(prefix / "share/bash-completion/completions/typwacht.bash"));
}

const std::string kGifHeader = std::string("GIF89a\x01\x00\x01\x00", 10) + "rest of the picture";

// Folders the installed program is run on, and what it must print and leave.
const struct {
  const char* what;
  std::map<std::string, std::string> before;
  const char* reportLine;  // nullptr: none expected
  const char* summaryLine;
  std::map<std::string, std::string> after;
} kRuns[] = {
    {"empty folder", {}, nullptr, "0 Dateien  in Ordnung.", {}},
    {"GIF picture named .jpg",
     {{"urlaub.jpg", kGifHeader}},
     "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!",
     "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.",
     {{"urlaub.gif", kGifHeader}}},
};

void expectCompleteRuns(const fs::path& program) {
  for (const auto& c : kRuns) {
    SCOPED_TRACE(c.what);
    TempFolder scratch;
    const fs::path folder = scratch.path() / "bilder";
    fs::create_directory(folder);
    for (const auto& [name, bytes] : c.before) writeFile(folder / name, bytes);

    const Outcome outcome = runProgram(program, folder, environmentWithoutComspec(), scratch.path());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.rfind("TYPWACHT - Pruefen ob GIF und JPG stimmen.\r\n", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("\r\nPruefen der jpg, jpeg und gif Dateien.\r\n"), std::string::npos) << outcome.out;
    if (c.reportLine != nullptr) {
      EXPECT_NE(outcome.out.find(std::string("\r\n") + c.reportLine + "\r\n"), std::string::npos) << outcome.out;
    }
    EXPECT_TRUE(endsWith(outcome.out, std::string("\r\n") + c.summaryLine + "\r\n")) << outcome.out;
    EXPECT_EQ(folderContents(folder), c.after);
  }
}

TEST(InstallTest, InstalledProgramFindsItsInterpreterAndRunsToTheEnd) {
  TempFolder scratch;
  const fs::path prefix = scratch.path() / "prefix";
  const Outcome install =
      runTool({"cmake", "--install", TYPWACHT_BUILD_DIR, "--prefix", prefix.string()}, scratch.path(), scratch.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  expectInstalledFiles(prefix, scratch.path());
  EXPECT_FALSE(fs::exists(prefix / "share/lintian")) << "lintian's overrides are for the package only";
  expectCompleteRuns(prefix / "bin/typwacht");
}

// The package, built with `cpack -G DEB` as a user builds it, once for all
// tests of the fixture that run in one process.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!onPath("cpack") || !onPath("dpkg") || !onPath("dpkg-deb")) {
      missing_ = "cpack, dpkg or dpkg-deb not installed: Debian package not checked";
      return;
    }
    scratch_ = new TempFolder;
    const fs::path packages = scratch_->path() / "packages";
    const std::string config = (fs::path(TYPWACHT_BUILD_DIR) / "CPackConfig.cmake").string();
    const Outcome pack = runTool({"cpack", "-G", "DEB", "--config", config, "-B", packages.string()},
                                 TYPWACHT_BUILD_DIR, scratch_->path());
    packOutput_ = pack.out + pack.err;
    if (pack.status != 0) return;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(packages))
      if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    if (debs.size() == 1) deb_ = debs.front().string();
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
    ASSERT_FALSE(deb_.empty()) << "cpack made no single package:\n" << packOutput_;
  }

  static const fs::path& scratch() { return scratch_->path(); }
  static const std::string& deb() { return deb_; }

 private:
  static inline TempFolder* scratch_ = nullptr;
  static inline std::string missing_;
  static inline std::string packOutput_;
  static inline std::string deb_;
};

// The version the program shows, from its banner's version line.
std::string shownVersion() {
  const std::string_view line = tw::kBannerVersion;
  const std::size_t start = line.find(' ') + 1;
  return std::string(line.substr(start, line.find(' ', start) - start));
}

TEST_F(DebianPackage, HoldsBothProgramsTheManualPagesAndTheDebianFiles) {
  const Outcome fields = runTool(
      {"dpkg-deb", "--field", deb(), "Package", "Version", "Maintainer", "Section", "Depends"}, scratch(), scratch());
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: typwacht\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: " + shownVersion() + "\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Maintainer: typwacht developers <typwacht@example.org>\n"), std::string::npos)
      << fields.out;
  EXPECT_NE(fields.out.find("Section: utils\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;

  const fs::path root = scratch() / "root";
  const Outcome unpack = runTool({"dpkg", "-x", deb(), root.string()}, scratch(), scratch());
  ASSERT_EQ(unpack.status, 0) << unpack.out << unpack.err;

  expectInstalledFiles(root / "usr", scratch());
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/lintian/overrides/typwacht"));
  expectCompleteRuns(root / "usr/bin/typwacht");
}

// The package's Debian files agree with the project: the changelog's latest
// entry is this version, and the copyright file, in Debian's machine-readable
// form, grants the licence of LICENSE, word for word.
TEST(DebianFiles, ChangelogAndCopyrightMatchTheVersionAndTheLicence) {
  const std::string changelog = readFile(kSource / "cmake/debian/changelog");
  EXPECT_EQ(changelog.rfind("typwacht (" + shownVersion() + ") ", 0), 0u) << changelog;

  const std::string copyright = readFile(kSource / "cmake/debian/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the typwacht developers\nLicense: Expat\n"), std::string::npos)
      << copyright;
  const std::string license = readFile(kSource / "LICENSE");
  EXPECT_NE(license.find("Copyright (c) 2026 the typwacht developers\n"), std::string::npos) << license;
  // The licence text as a DEP-5 field: each line indented, empty lines as " .".
  const std::size_t grant = license.find("Permission is hereby granted");
  ASSERT_NE(grant, std::string::npos) << license;
  std::string indented = "\nLicense: Expat\n";
  for (std::size_t at = grant; at < license.size();) {
    const std::size_t end = license.find('\n', at);
    const std::string line = license.substr(at, end - at);
    indented += line.empty() ? " .\n" : " " + line + "\n";
    at = end == std::string::npos ? license.size() : end + 1;
  }
  EXPECT_TRUE(copyright.ends_with(indented)) << "copyright:\n" << copyright << "\nexpected to end in:" << indented;
}

// lintian, Debian's package checker, finds no error. Its remarks of lower
// severity are shown in the test's output. (Tags the package overrides,
// with the reason, are not errors; with --show-overrides lintian would
// count them as such in its exit status.)
TEST_F(DebianPackage, LintianReportsNoError) {
  if (!onPath("lintian")) GTEST_SKIP() << "lintian not installed: the package's lintian verdict not checked";
  const Outcome lint =
      runTool({"lintian", "--fail-on", "error", "--display-info", "--pedantic", deb()}, scratch(), scratch());
  std::cout << "lintian " << deb() << ":\n" << lint.out;
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  for (std::size_t at = 0; at < lint.out.size();) {
    const std::size_t end = lint.out.find('\n', at);
    const std::string line = lint.out.substr(at, end - at);
    EXPECT_FALSE(line.starts_with("E: ")) << line;
    at = end == std::string::npos ? lint.out.size() : end + 1;
  }
}

}  // namespace
