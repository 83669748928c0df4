// The program's folder over the DOS view (src/platform/dos_folder.cpp), the
// same on every system: opening, creating and deleting by DOS names, and the
// frozen name table. What only POSIX has (FIFOs, symbolic links, a deleted
// current folder, aliases the view makes itself) is tested on POSIX alone.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "dos/dos_view.h"
#include "e2e.h"
#include "platform/folder.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The folder of a run: a fresh temporary folder made current.
class DosFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(folder_.path()); }
  void TearDown() override { fs::current_path(before_); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir_ / name)); }
  void makeReadOnly(const std::string& name) const {
    // On Windows this is the read-only attribute.
    fs::permissions(dir_ / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // The identity the system gives the file, asked without the DOS view.
  FileId idOf(const std::string& name) const {
#ifdef _WIN32
    const HANDLE file = CreateFileW((dir_ / name).wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(GetFileInformationByHandle(file, &info)) << name;
    CloseHandle(file);
    return FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
    struct stat st {};
    EXPECT_EQ(stat((dir_ / name).c_str(), &st), 0) << name;
    return FileId{st.st_dev, st.st_ino};
#endif
  }
  // The 8.3 alias the folder gives `name` now: the volume's own on Windows.
  std::string aliasOf(const std::string& name) const {
    const Result<dos::DosView> view = dos::DosView::openCurrent();
    EXPECT_TRUE(view.ok());
    const Result<dos::DosTable> table = view.value.read();
    const dos::DosEntry* entry = table.value.resolve(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry ? entry->alias : std::string();
  }
  // The whole content through the folder, or the refusal.
  static Result<std::string> readAll(Folder& folder, std::string_view name) {
    Result<std::unique_ptr<OpenFile>> file = folder.open(name, OpenMode::kReadOnly);
    if (!file.ok()) return {"", file.error};
    std::string content;
    char buffer[64];
    for (;;) {
      const Result<std::size_t> n = file.value->read(buffer);
      if (!n.ok()) return {"", n.error};
      if (n.value == 0) break;
      content.append(buffer, n.value);
    }
    return {content, file.value->close()};
  }

  const fs::path before_ = fs::current_path();
  testing::TempFolder folder_;
  const fs::path dir_ = folder_.path();
};

TEST_F(DosFolderTest, OpensByAliasAndReadsLengthContentAndId) {
  write("beach day.gif", "GIF89a-and-more");
  std::unique_ptr<Folder> folder = makeFolder();
  const std::string alias = aliasOf("beach day.gif");
#ifndef _WIN32
  EXPECT_EQ(alias, "BEACHD~1.GIF");
#endif
  Result<std::unique_ptr<OpenFile>> file = folder->open(alias, OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value->length().value, 15u);
  EXPECT_EQ(file.value->id(), idOf("beach day.gif"));
  char header[10];
  const Result<std::size_t> n = file.value->read(header);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(header, n.value), "GIF89a-and");
  EXPECT_EQ(file.value->close(), FileError::kNone);
  EXPECT_EQ(readAll(*folder, "beach day.gif").value, "GIF89a-and-more");
}

TEST_F(DosFolderTest, OpenRefusals) {
  write("locked.jpg", "content");
  makeReadOnly("locked.jpg");
  fs::create_directory(dir_ / "album.jpg");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir_ / "pipe.jpg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling.jpg").c_str()), 0);
#endif
  std::unique_ptr<Folder> folder = makeFolder();
  static const struct {
    const char* name;
    OpenMode mode;
    FileError error;
  } cases[] = {
      {"missing.jpg", OpenMode::kReadWrite, FileError::kNotFound},
#ifndef _WIN32
      {"pipe.jpg", OpenMode::kReadOnly, FileError::kNotFound},  // not seen, and no wait for a writer
      {"dangling.jpg", OpenMode::kReadWrite, FileError::kNotFound},
#endif
      {"ALBUM.JPG", OpenMode::kReadWrite, FileError::kIsDirectory},
      {"album.jpg", OpenMode::kReadOnly, FileError::kIsDirectory},
      {"LOCKED.JPG", OpenMode::kReadWrite, FileError::kReadOnly},
      {"locked.jpg", OpenMode::kWriteOnly, FileError::kReadOnly},
      {"LOCKED.JPG", OpenMode::kReadOnly, FileError::kNone},
      {"../locked.jpg", OpenMode::kReadOnly, FileError::kInvalidName},
      {"a\\b", OpenMode::kReadOnly, FileError::kInvalidName},
      {"..", OpenMode::kReadOnly, FileError::kInvalidName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder->open(c.name, c.mode).error, c.error) << c.name << " " << static_cast<int>(c.mode);
  EXPECT_EQ(read("locked.jpg"), "content");
}

TEST_F(DosFolderTest, CreateEmptyMakesExactlyThatNameAndNeverFollowsALink) {
  const fs::path outside = dir_.string() + "-outside";
#ifndef _WIN32
  ASSERT_EQ(symlink(outside.c_str(), (dir_ / "LINK.JPG").c_str()), 0);
#endif
  write("old.jpg", "keep");
  std::unique_ptr<Folder> folder = makeFolder();
  EXPECT_EQ(folder->createEmpty("NEW~1.JPG"), FileError::kNone);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "NEW~1.JPG"));
  EXPECT_EQ(fs::file_size(dir_ / "NEW~1.JPG"), 0u);
#ifndef _WIN32
  EXPECT_NE(folder->createEmpty("LINK.JPG"), FileError::kNone);
#endif
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_NE(folder->createEmpty("old.jpg"), FileError::kNone);
  EXPECT_EQ(read("old.jpg"), "keep");
  EXPECT_EQ(folder->createEmpty("sub/x.jpg"), FileError::kInvalidName);
  EXPECT_EQ(folder->createEmpty("../x.jpg"), FileError::kInvalidName);
}

TEST_F(DosFolderTest, RemoveRefusals) {
  write("locked.jpg", "");
  makeReadOnly("locked.jpg");
  fs::create_directory(dir_ / "album.jpg");
  write("target.jpg", "keep");
#ifndef _WIN32
  ASSERT_EQ(symlink("target.jpg", (dir_ / "link.jpg").c_str()), 0);
#else
  write("link.jpg", "");  // Windows: a plain file in the link's place
#endif
  write("empty file.jpg", "");
  std::unique_ptr<Folder> folder = makeFolder();
  const std::string emptyAlias = aliasOf("empty file.jpg");
  static const struct {
    const char* name;
    FileError error;
  } cases[] = {
      {"LOCKED.JPG", FileError::kReadOnly},  {"album.jpg", FileError::kIsDirectory},
      {"missing.jpg", FileError::kNotFound}, {"../target.jpg", FileError::kInvalidName},
      {"link.jpg", FileError::kNone},        {emptyAlias.c_str(), FileError::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(folder->remove(c.name), c.error) << c.name;
  EXPECT_TRUE(exists("locked.jpg"));
  EXPECT_FALSE(exists("link.jpg"));
  EXPECT_FALSE(exists("empty file.jpg"));
  EXPECT_EQ(read("target.jpg"), "keep");
}

#ifndef _WIN32
// The listing names "foto album 2.jpg" FOTOAL~2.JPG. Once the run has
// renamed "foto album 1.jpg", a fresh table calls "foto album 2.jpg"
// FOTOAL~1.JPG; the frozen table keeps FOTOAL~2.JPG on it, while the
// interpreter sees the fresh names. A Windows volume keeps short names of
// its own, which a rename of another file does not shift.
TEST_F(DosFolderTest, FrozenNamesSurviveARenameOfAnotherFile) {
  write("foto album 1.jpg", "one");
  write("foto album 2.jpg", "two");
  std::unique_ptr<RunFolder> folder = makeFolder();
  folder->freezeNames();
  fs::rename(dir_ / "foto album 1.jpg", dir_ / "foto album 1.gif");
  EXPECT_EQ(readAll(*folder, "FOTOAL~2.JPG").value, "two");
  EXPECT_EQ(readAll(*folder, "FOTOAL~1.JPG").error, FileError::kNotFound);
  const auto takes = [&](const char* source, const char* name) {
    return folder->handOver(source, "FOTOAL~2.JPG", os::Examined::identifiedAs(idOf(name))).value;
  };
  EXPECT_TRUE(takes("FOTOAL~1.JPG", "foto album 2.jpg"));
  EXPECT_TRUE(takes("fotoal~1.gif", "foto album 1.gif"));
  EXPECT_FALSE(takes("FOTOAL~2.JPG", "foto album 2.jpg"));
}
#endif

// A picture is opened, and looked at ahead, only when its name on disk is
// the long name its listing line gives: all of it, or the end of it after
// a space (the line shows only the last word of "beach day.gif"). Another
// file under the short name is left unopened, without an error; a name with
// no file is missing, as always.
TEST_F(DosFolderTest, OnlyTheListedFileIsOpenedOrLookedAt) {
  write("urlaub.jpg", "urlaub");
  write("beach day.gif", "beach");
  // BEACHD~1.GIF, or the short name a Windows volume keeps for it.
  const Result<dos::DosTable> table = dos::DosView::openCurrent().value.read(dos::Detail::kNames);
  ASSERT_TRUE(table.ok());
  const std::string beach = table.value.resolve("beach day.gif")->alias;
  std::unique_ptr<RunFolder> folder = makeFolder();
  folder->freezeNames();
  const struct {
    const char* shortName;
    const char* listed;
    const char* content;  // nullptr: nothing opened; "": missing
  } cases[] = {
      {"URLAUB.JPG", "urlaub.jpg", "urlaub"},      {beach.c_str(), "day.gif", "beach"},
      {beach.c_str(), "beach day.gif", "beach"}, {beach.c_str(), "ay.gif", nullptr},
      {beach.c_str(), "urlaub.jpg", nullptr},    {"URLAUB.JPG", "URLAUB.JPG", nullptr},
      {"URLAUB.JPG", "laub.jpg", nullptr},         {"GONE.JPG", "gone.jpg", ""},
  };
  for (const auto& c : cases) {
    const std::string tag = std::string(c.shortName) + " listed as " + c.listed;
    Result<std::unique_ptr<OpenFile>> file = folder->open(c.shortName, OpenMode::kReadOnly, c.listed);
    if (c.content == nullptr) {
      EXPECT_TRUE(file.ok() && !file.value) << tag;
    } else if (*c.content == '\0') {
      EXPECT_EQ(file.error, FileError::kNotFound) << tag;
    } else {
      ASSERT_TRUE(file.ok() && file.value) << tag;
      std::string head(16, '\0');
      head.resize(file.value->read(std::span<char>(head)).value);
      EXPECT_EQ(head, c.content) << tag;
    }
    if (PictureLooks* looks = folder->looks()) {
      const std::optional<std::string> target = looks->target(c.shortName, c.listed);
      EXPECT_EQ(target.has_value(), c.content != nullptr && *c.content != '\0') << tag;
    }
  }
}

TEST_F(DosFolderTest, AfterTheFreezeANewFileIsFoundByItsExactName) {
  write("urlaub.jpg", "GIF");
  std::unique_ptr<Folder> folder = makeFolder();
  folder->freezeNames();
  ASSERT_EQ(folder->open("GONE~1.JPG", OpenMode::kReadWrite).error, FileError::kNotFound);
  ASSERT_EQ(folder->createEmpty("GONE~1.JPG"), FileError::kNone);
  Result<std::unique_ptr<OpenFile>> file = folder->open("GONE~1.JPG", OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value->length().value, 0u);
  EXPECT_EQ(file.value->close(), FileError::kNone);
  EXPECT_EQ(folder->remove("GONE~1.JPG"), FileError::kNone);
  EXPECT_FALSE(exists("GONE~1.JPG"));
  EXPECT_EQ(readAll(*folder, "URLAUB.JPG").value, "GIF");
}

// The frozen table still calls "urlaub.jpg" URLAUB.JPG after it has gone;
// the file the run creates as URLAUB.JPG is the one found by that name.
TEST_F(DosFolderTest, AFileCreatedUnderANameTheTableKnowsIsFoundByItsExactName) {
  write("urlaub.jpg", "");
  std::unique_ptr<Folder> folder = makeFolder();
  folder->freezeNames();
  fs::remove(dir_ / "urlaub.jpg");
  ASSERT_EQ(folder->open("URLAUB.JPG", OpenMode::kReadWrite).error, FileError::kNotFound);
  ASSERT_EQ(folder->createEmpty("URLAUB.JPG"), FileError::kNone);
  EXPECT_EQ(readAll(*folder, "URLAUB.JPG").error, FileError::kNone);
  EXPECT_EQ(folder->remove("URLAUB.JPG"), FileError::kNone);
  EXPECT_FALSE(exists("URLAUB.JPG"));
}

TEST_F(DosFolderTest, BeforeTheFreezeNamesAreResolvedAfresh) {
  std::unique_ptr<Folder> folder = makeFolder();
  write("TypWacht.Qua", "listing");
  EXPECT_EQ(readAll(*folder, "typwacht.qua").value, "listing");
  EXPECT_EQ(folder->remove("TYPWACHT.QUA"), FileError::kNone);
  EXPECT_FALSE(exists("TypWacht.Qua"));
}

#ifndef _WIN32
// Windows removes no folder that is a process's current one.
TEST_F(DosFolderTest, CreatingInARemovedFolderIsAMissingPath) {
  fs::create_directory(dir_ / "gone");
  ASSERT_EQ(chdir((dir_ / "gone").c_str()), 0);
  std::unique_ptr<Folder> folder = makeFolder();
  ASSERT_EQ(rmdir((dir_ / "gone").c_str()), 0);
  EXPECT_EQ(folder->createEmpty("x.jpg"), FileError::kPathNotFound);
  EXPECT_EQ(folder->open("x.jpg", OpenMode::kReadWrite).error, FileError::kNotFound);
}
#endif

}  // namespace
}  // namespace tw
