// The Windows DOS view on real folders (run under Wine): the read-only
// attribute, sharing conflicts, the volume's short names, device names,
// renames that never replace and written files with other names.
#include "dos/dos_view.h"

#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "os/win32_system.h"
#include "e2e.h"
#include "platform/folder.h"

namespace tw::dos {
namespace {

namespace fs = std::filesystem;
using tw::testing::TempFolder;
using tw::testing::utf8Name;
using tw::testing::utf8Path;

std::wstring longPath(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }

// The folder as the current one, with its DOS view; the folder before is
// put back at the end.
class Win32DosViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(folder_.path());
    Result<DosView> view = DosView::openCurrent();
    ASSERT_TRUE(view.ok()) << static_cast<int>(view.error);
    view_ = std::move(view.value);
  }
  void TearDown() override { fs::current_path(before_); }

  void setReadOnly(const std::string& name) const {
    ASSERT_TRUE(SetFileAttributesW((folder_ / name).wstring().c_str(), FILE_ATTRIBUTE_READONLY)) << name;
  }

  const fs::path before_ = fs::current_path();
  TempFolder folder_;
  DosView view_;
};

TEST_F(Win32DosViewTest, TheReadOnlyAttributeRefusesWritingAndDeletingButNotRenaming) {
  folder_.write("fest.jpg", "fest");
  setReadOnly("fest.jpg");
  for (const Access access : {Access::kWrite, Access::kReadWrite}) {
    const Result<os::Fd> opened = view_.open("fest.jpg", access);
    EXPECT_EQ(opened.error, FileError::kReadOnly);
  }
  EXPECT_TRUE(view_.open("fest.jpg", Access::kRead).ok());
  EXPECT_EQ(view_.remove("fest.jpg"), FileError::kReadOnly);
  const Result<DosEntry> entry = view_.resolve("FEST.JPG");
  ASSERT_TRUE(entry.ok());
  EXPECT_TRUE(entry.value.readOnly);
  EXPECT_EQ(entry.value.name, "fest.jpg");  // the name as it stands on disk
  EXPECT_EQ(view_.rename(entry.value, "fest.gif", RenameClash::byReadingTheFolder()).error, FileError::kNone);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"fest.gif"});
  EXPECT_EQ(folder_.read("fest.gif"), "fest");
}

// A file another program holds without sharing is a sharing conflict, which
// the run reports as 70, not as a missing or refused file.
TEST_F(Win32DosViewTest, AFileHeldWithoutSharingIsASharingConflict) {
  folder_.write("offen.jpg", "GIF89a....");
  const HANDLE held = CreateFileW((folder_ / "offen.jpg").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::unique_ptr<Folder> folder = makeFolder();
  for (const OpenMode mode : {OpenMode::kReadWrite, OpenMode::kWriteOnly, OpenMode::kReadOnly}) {
    const auto opened = folder->open("offen.jpg", mode);
    EXPECT_EQ(opened.error, FileError::kSharingConflict);
  }
  CloseHandle(held);
  EXPECT_TRUE(folder->open("offen.jpg", OpenMode::kReadOnly).ok());
}

// Short names are the volume's own (Wine makes them in a way of its own);
// a valid 8.3 name is its own short name.
TEST_F(Win32DosViewTest, ShortNamesAreTheVolumesOwn) {
  folder_.write("beach day.gif", "b");
  folder_.write("Urlaub.jpg", "u");
  const Result<DosTable> table = view_.read();
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(table.value.entries().size(), 2u);
  std::wstring shortPath(32768, L'\0');
  shortPath.resize(GetShortPathNameW((folder_ / "beach day.gif").wstring().c_str(), shortPath.data(),
                                     static_cast<DWORD>(shortPath.size())));
  std::string volumeAlias = utf8Name(fs::path(shortPath));
  ASSERT_NE(volumeAlias, "beach day.gif");
  for (char& c : volumeAlias) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(table.value.entries()[0].name, "beach day.gif");
  EXPECT_EQ(table.value.entries()[0].alias, volumeAlias);
  EXPECT_EQ(table.value.entries()[1].alias, "URLAUB.JPG");
  // The short name finds the file, in any case.
  const std::string lower = tw::lowerAscii(volumeAlias);
  const Result<DosEntry> found = view_.resolve(lower);
  ASSERT_TRUE(found.ok()) << lower;
  EXPECT_EQ(found.value.name, "beach day.gif");
}

// Windows would take these names for devices without the \\?\ form of the
// path: the view opens, renames and deletes the files of these names.
TEST_F(Win32DosViewTest, DeviceNamesAreFilesOfTheFolder) {
  for (const wchar_t* name : {L"nul.jpg", L"aux.gif", L"com1.jpeg"}) {
    const HANDLE file = CreateFileW(longPath(folder_.path() / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "GIF89a", 6, &written, nullptr);
    CloseHandle(file);
  }
  FileFacts facts;
  Result<os::Fd> opened = view_.open("nul.jpg", Access::kReadWrite, &facts);
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  EXPECT_EQ(facts.size, 6u);
  opened.value.close();
  const Result<DosEntry> aux = view_.resolve("aux.gif");
  ASSERT_TRUE(aux.ok());
  EXPECT_EQ(view_.rename(aux.value, "aux.jpg", RenameClash::byReadingTheFolder()).error, FileError::kNone);
  EXPECT_EQ(view_.remove("com1.jpeg"), FileError::kNone);
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"aux.jpg", "nul.jpg"}));
  // The clean-up of the folder goes by plain paths, which mean the devices.
  for (const wchar_t* name : {L"nul.jpg", L"aux.jpg"}) DeleteFileW(longPath(folder_.path() / name).c_str());
}

TEST_F(Win32DosViewTest, RenamingNeverReplaces) {
  folder_.write("a.jpg", "A");
  folder_.write("A.GIF", "B");
  const Result<DosEntry> a = view_.resolve("a.jpg");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(view_.rename(a.value, "a.gif", RenameClash::byReadingTheFolder()).error, FileError::kExists);
  const Result<DosTable> table = view_.read(Detail::kNames);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(view_.rename(a.value, "A.GIF", RenameClash::against(table.value)).error, FileError::kExists);
  EXPECT_EQ(folder_.read("a.jpg"), "A");
  EXPECT_EQ(folder_.read("A.GIF"), "B");
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"A.GIF", "a.jpg"}));
}

// Another program creates the new name between the check and the rename:
// the table read before it, and the run index's "free", both miss it. The
// rename itself still never replaces it (MoveFileExW without
// MOVEFILE_REPLACE_EXISTING).
TEST_F(Win32DosViewTest, RenamingNeverReplacesANameCreatedAfterTheCheck) {
  folder_.write("a.jpg", "A");
  const Result<DosTable> before = view_.read(Detail::kNames);
  ASSERT_TRUE(before.ok());
  const DosEntry* a = before.value.resolve("a.jpg");
  ASSERT_NE(a, nullptr);
  folder_.write("a.gif", "created meanwhile");
  EXPECT_EQ(view_.rename(*a, "a.gif", RenameClash::against(before.value)).error, FileError::kExists);
  EXPECT_EQ(view_.rename(*a, "a.gif", RenameClash::knownFree()).error, FileError::kExists);
  EXPECT_EQ(folder_.read("a.jpg"), "A");
  EXPECT_EQ(folder_.read("a.gif"), "created meanwhile");
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.gif", "a.jpg"}));
}

// A listing file that is also named elsewhere (a hard link to a file
// outside the folder) is replaced by a new file; the other name keeps its
// content.
TEST_F(Win32DosViewTest, AWrittenFileWithOtherNamesIsReplacedNotEmptied) {
  TempFolder outside;
  outside.write("wichtig.txt", "wichtig");
  ASSERT_TRUE(CreateHardLinkW((folder_ / "tw-gif.txt").wstring().c_str(), (outside / "wichtig.txt").wstring().c_str(),
                              nullptr));
  const Result<DosEntry> existing = view_.resolve("tw-gif.txt");
  ASSERT_TRUE(existing.ok());
  Result<AsideFile> file = view_.createAside(&existing.value, "tw-gif.txt");
  ASSERT_TRUE(file.ok()) << static_cast<int>(file.error);
  ASSERT_EQ(::write(file.value.fd(), "liste", 5), 5);
  EXPECT_EQ(file.value.putInPlace(FileError::kNone), FileError::kNone);
  EXPECT_EQ(folder_.read("tw-gif.txt"), "liste");
  EXPECT_EQ(outside.read("wichtig.txt"), "wichtig");
}

TEST_F(Win32DosViewTest, CreatingNeverTouchesAnExistingName) {
  folder_.write("A.JPG", "voll");
  EXPECT_EQ(view_.createEmpty("a.jpg"), FileError::kExists);
  EXPECT_EQ(folder_.read("A.JPG"), "voll");
  EXPECT_EQ(view_.createEmpty("b.jpg"), FileError::kNone);
  EXPECT_EQ(folder_.read("b.jpg"), "");
}

// The examined empty file is deleted; anything else under its name is left.
TEST_F(Win32DosViewTest, OnlyTheExaminedEmptyFileIsDeleted) {
  const auto idOf = [&](const std::string& name) {
    FileFacts facts;
    EXPECT_TRUE(view_.open(name, Access::kRead, &facts).ok()) << name;
    return facts.id;
  };
  folder_.write("leer.jpg", "");
  folder_.write("voll.jpg", "");
  folder_.write("fest.jpg", "");
  const FileId empty = idOf("leer.jpg"), filled = idOf("voll.jpg"), held = idOf("fest.jpg");
  folder_.write("voll.jpg", "GIF89a");  // written meanwhile
  setReadOnly("fest.jpg");
  const auto examined = [](FileId id) { return os::Examined::identifiedAs(id); };
  EXPECT_TRUE(view_.removeExamined("voll.jpg", examined(filled)).otherFile);
  EXPECT_TRUE(view_.removeExamined("leer.jpg", examined(filled)).otherFile);  // another file under the name
  EXPECT_EQ(view_.removeExamined("fest.jpg", examined(held)).error, FileError::kReadOnly);
  EXPECT_EQ(view_.removeExamined("nix.jpg", examined(empty)).error, FileError::kNotFound);
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"fest.jpg", "leer.jpg", "voll.jpg"}));
  EXPECT_TRUE(view_.removeExamined("LEER.JPG", examined(empty)).done());
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"fest.jpg", "voll.jpg"}));
  EXPECT_EQ(folder_.read("voll.jpg"), "GIF89a");
}

// The classic run holds the examined picture until its rename has run: by
// a handle of its own that shares everything, so that the interpreter (a
// program of its own) can still rename it, and renames it only while it is
// that file.
TEST_F(Win32DosViewTest, TheHeldPictureCanStillBeRenamedByTheInterpreter) {
  folder_.write("bild.jpg", "GIF89a");
  folder_.write("fremd.jpg", "GIF89a fremd");
  const std::unique_ptr<RunFolder> folder = makeFolder();
  Result<std::unique_ptr<OpenFile>> opened = folder->open("bild.jpg", OpenMode::kReadWrite);
  ASSERT_TRUE(opened.ok());
  os::Examined held = opened.value->hold();
  EXPECT_TRUE(held.held());
  EXPECT_EQ(opened.value->close(), FileError::kNone);
  Result<DosEntry> entry = view_.lookupExact("bild.jpg");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry.value.id, held.id());
  EXPECT_TRUE(view_.rename(entry.value, "bild.gif", RenameClash::byReadingTheFolder()).done());
  // Another file under the name since (once the hold is over): left, never
  // renamed in its place.
  entry = view_.lookupExact("bild.gif");
  ASSERT_TRUE(entry.ok());
  { const os::Examined over = std::move(held); }
  ASSERT_TRUE(MoveFileExW((folder_ / "fremd.jpg").wstring().c_str(), (folder_ / "bild.gif").wstring().c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(view_.rename(entry.value, "bild.png", RenameClash::byReadingTheFolder()).otherFile);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"bild.gif"});
  EXPECT_EQ(folder_.read("bild.gif"), "GIF89a fremd");
}

TEST(Win32SystemErrors, EachAnswerOfWindowsHasItsFileError) {
  static const struct {
    DWORD error;
    FileError file;
  } cases[] = {
      {ERROR_SUCCESS, FileError::kNone},
      {ERROR_FILE_NOT_FOUND, FileError::kNotFound},
      {ERROR_PATH_NOT_FOUND, FileError::kPathNotFound},
      {ERROR_ACCESS_DENIED, FileError::kAccessRefused},
      {ERROR_WRITE_PROTECT, FileError::kAccessRefused},
      {ERROR_SHARING_VIOLATION, FileError::kSharingConflict},
      {ERROR_LOCK_VIOLATION, FileError::kSharingConflict},
      {ERROR_DISK_FULL, FileError::kNoSpace},
      {ERROR_HANDLE_DISK_FULL, FileError::kNoSpace},
      {1295, FileError::kNoSpace},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_NOT_ENOUGH_MEMORY, FileError::kNoMemory},
      {ERROR_TOO_MANY_OPEN_FILES, FileError::kNoMemory},
      {ERROR_FILE_EXISTS, FileError::kExists},
      {ERROR_ALREADY_EXISTS, FileError::kExists},
      {ERROR_FILENAME_EXCED_RANGE, FileError::kNameTooLong},
      {ERROR_INVALID_NAME, FileError::kInvalidName},
      {ERROR_CRC, FileError::kIoError},
      {ERROR_IO_DEVICE, FileError::kIoError},
      {ERROR_INVALID_FUNCTION, FileError::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(os::fileErrorFromWin32(c.error), c.file) << c.error;
}

// Starting the interpreter: only a lack of memory or system resources is
// kNoMemory (the run stops with 7), anything else means it cannot be
// started (5); the system's number is kept.
TEST(Win32ProcessStart, ReadsOnlyShortagesAsNoMemory) {
  static const struct {
    DWORD error;
    FileError file;
  } cases[] = {
      {ERROR_SUCCESS, FileError::kNone},
      {ERROR_NOT_ENOUGH_MEMORY, FileError::kNoMemory},
      {ERROR_OUTOFMEMORY, FileError::kNoMemory},
      {ERROR_NO_SYSTEM_RESOURCES, FileError::kNoMemory},
      {ERROR_COMMITMENT_LIMIT, FileError::kNoMemory},
      {ERROR_FILE_NOT_FOUND, FileError::kOther},
      {ERROR_ACCESS_DENIED, FileError::kOther},
      {ERROR_TOO_MANY_OPEN_FILES, FileError::kOther},
      {ERROR_BAD_EXE_FORMAT, FileError::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(os::fileErrorOfWin32ProcessStart(c.error), c.file) << c.error;
  os::fileErrorOfWin32ProcessStart(ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(lastSystemRefusal().number, static_cast<int>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(lastSystemRefusal().mapping, "fileErrorOfWin32ProcessStart");
}

TEST_F(Win32DosViewTest, TheFolderPathHasItsDrive) {
  const std::optional<std::string> path = view_.path();
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(utf8Path(*path)), fs::canonical(folder_.path()));
  ASSERT_GE(path->size(), 3u);
  EXPECT_EQ(path->substr(1, 2), ":\\");
}

}  // namespace
}  // namespace tw::dos
