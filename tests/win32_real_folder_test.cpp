// The Windows folder by its real names on real folders (run under Wine):
// names as WTF-8, listing and kinds, the probe, renames that never replace
// and only ever rename the examined file, the deletion of the examined empty
// file, and the races between the check and the act, opened on purpose
// through the back-end's seam.
#include "os/win32_real_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/win32_system.h"
#include "e2e.h"
#include "longer_read.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using tw::testing::TempFolder;

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::wstring longPath(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }

// The seams set for one test, taken away again at its end.
struct Seams {
  ~Seams() {
    os::setBetweenStepsForTesting(nullptr);
    os::setNoReplaceRefusedForTesting(false);
  }
};

class Win32RealFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<RealFolder>> opened = openRealFolder(utf8Of(folder_.path()), nullptr);
    ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
    real_ = std::move(opened.value);
  }

  // The file under `name` probed and held, as the check holds it for an act.
  os::Examined examine(const std::string& name) const {
    os::Examined held;
    const Result<Probe> probe = real_->probeHolding(name, held);
    EXPECT_TRUE(probe.ok()) << name << " " << static_cast<int>(probe.error);
    EXPECT_TRUE(held.held()) << name;
    return held;
  }

  // Another file under `name`, as another program would put it there.
  void replace(const std::string& name, const std::string& content) const {
    folder_.write("anderes.tmp", content);
    ASSERT_TRUE(MoveFileExW((folder_ / "anderes.tmp").wstring().c_str(), (folder_ / name).wstring().c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  }

  Seams seams_;
  TempFolder folder_;
  std::unique_ptr<RealFolder> real_;
};

TEST(Win32Names, EveryUtf16NameRoundTripsThroughWtf8) {
  static const struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {L"", ""},
      {L"IMG_0001.JPG", "IMG_0001.JPG"},
      {L"\u00dcber Strand.jpg", "\xC3\x9C" "ber Strand.jpg"},
      {L"\u20ac.gif", "\xE2\x82\xAC.gif"},
      {L"\U0001F600.png", "\xF0\x9F\x98\x80.png"},  // a surrogate pair is one code point
      {std::wstring(1, wchar_t(0xD800)) + L"a.jpg", "\xED\xA0\x80" "a.jpg"},  // unpaired high surrogate
      {L"a" + std::wstring(1, wchar_t(0xDFFF)), "a\xED\xBF\xBF"},             // unpaired low surrogate, last
      {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},  // low before high: no pair
      {std::wstring(1, wchar_t(0xD83D)), "\xED\xA0\xBD"},  // a high surrogate at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::toWtf8(c.wide), c.bytes) << c.bytes;
    const auto back = os::fromWtf8(c.bytes);
    ASSERT_TRUE(back) << c.bytes;
    EXPECT_EQ(*back, c.wide) << c.bytes;
    // Valid UTF-16 gives what the strict conversion gives.
    if (const auto strict = os::toUtf8(c.wide)) {
      EXPECT_EQ(*strict, c.bytes);
    }
  }
}

TEST(Win32Names, BytesThatAreNoWtf8NameNothing) {
  for (const std::string& bytes : {
           std::string("\xFF.jpg"),                 // no lead byte
           std::string("\x80"),                     // a continuation byte alone
           std::string("\xC0\xAF"),                 // overlong '/'
           std::string("\xE0\x80\xAF"),             // overlong '/'
           std::string("\xE2\x82"),                 // cut short
           std::string("\xF4\x90\x80\x80"),         // beyond U+10FFFF
           std::string("\xED\xA0\xBD\xED\xB8\x80"),  // a pair written as two surrogates
       }) {
    EXPECT_FALSE(os::fromWtf8(bytes)) << ::testing::PrintToString(bytes);
  }
}

TEST(Win32Kinds, AReparsePointIsALinkUnlessItKeepsTheDataInPlace) {
  constexpr std::uint32_t kFile = FILE_ATTRIBUTE_ARCHIVE, kFolder = FILE_ATTRIBUTE_DIRECTORY;
  constexpr std::uint32_t kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  static const struct {
    std::uint32_t attributes, tag;
    EntryKind kind;
  } cases[] = {
      {kFile, 0, EntryKind::kFile},
      {kFolder, 0, EntryKind::kFolder},
      {FILE_ATTRIBUTE_DEVICE, 0, EntryKind::kOther},
      {kFile | kReparse, 0xA000000C, EntryKind::kLink},    // symbolic link
      {kFolder | kReparse, 0xA000000C, EntryKind::kLink},  // symbolic link to a folder
      {kFolder | kReparse, 0xA0000003, EntryKind::kLink},  // junction, mount point
      {kFile | kReparse, 0xA000001D, EntryKind::kLink},    // WSL's symbolic link
      {kFolder | kReparse, 0, EntryKind::kLink},           // Wine's link to a folder says no tag
      {kFile | kReparse, 0x8000001B, EntryKind::kLink},    // an app's alias: not the file itself
      {kFile | kReparse, 0x12345678, EntryKind::kLink},    // unknown
      {kFile | kReparse, 0x9000001A, EntryKind::kFile},    // a cloud file (OneDrive)
      {kFile | kReparse, 0x9000601A, EntryKind::kFile},    // a cloud file of another provider
      {kFolder | kReparse, 0x9000701A, EntryKind::kFolder},
      {kFile | kReparse, 0x80000013, EntryKind::kFile},  // deduplicated
      {kFile | kReparse, 0x80000017, EntryKind::kFile},  // compressed (WOF)
      {kFile | kReparse, 0x80000023, EntryKind::kOther},  // a Unix socket of WSL
      {kFile | kReparse, 0x80000024, EntryKind::kOther},  // a FIFO of WSL
  };
  for (const auto& c : cases) EXPECT_EQ(win32::entryKindOf(c.attributes, c.tag), c.kind) << std::hex << c.tag;
}

// A probe reads what Windows answers as every step does, but a link it
// cannot resolve is a refused access, as on POSIX.
TEST(Win32Probe, ALinkThatLeadsNowhereIsARefusedAccess) {
  EXPECT_EQ(os::fileErrorOfWin32OpenOnlyAFile(ERROR_CANT_RESOLVE_FILENAME), FileError::kAccessRefused);
  EXPECT_EQ(lastSystemRefusal().mapping, "fileErrorOfWin32OpenOnlyAFile");
  EXPECT_EQ(lastSystemRefusal().number, ERROR_CANT_RESOLVE_FILENAME);
  for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED})
    EXPECT_EQ(os::fileErrorOfWin32OpenOnlyAFile(error), os::fileErrorFromWin32(error)) << error;
}

TEST_F(Win32RealFolderTest, ListsEveryEntryWithItsKindAndItsUtf8Name) {
  folder_.write("IMG_0001.JPG", "a");
  folder_.write("Urlaub am Meer.jpg", "b");
  folder_.write("\xC3\x9C" "ber Stra\xC3\x9F" "e.gif", "c");
  fs::create_directory(folder_ / "Unterordner");
  const HANDLE device = CreateFileW(longPath(folder_.path() / "nul.jpg").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  const Result<std::vector<RealEntry>> listed = real_->list();
  ASSERT_TRUE(listed.ok());
  std::vector<std::pair<std::string, EntryKind>> seen;
  for (const RealEntry& entry : listed.value) seen.emplace_back(entry.name, entry.kind);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, EntryKind>>{
                      {"IMG_0001.JPG", EntryKind::kFile},
                      {"Unterordner", EntryKind::kFolder},
                      {"Urlaub am Meer.jpg", EntryKind::kFile},
                      {"nul.jpg", EntryKind::kFile},
                      {"\xC3\x9C" "ber Stra\xC3\x9F" "e.gif", EntryKind::kFile},
                  }));
  // A device name is a file of the folder here too.
  const Result<Probe> nul = real_->probe("nul.jpg");
  EXPECT_TRUE(nul.ok()) << static_cast<int>(nul.error);
  DeleteFileW(longPath(folder_.path() / "nul.jpg").c_str());
}

TEST_F(Win32RealFolderTest, ProbeReadsTheFirstBytesAndWhatIdentifiesTheFile) {
  const std::string big = tw::testing::gifBytes() + std::string(200, 'x');
  folder_.write("gross.gif", big);
  folder_.write("klein.jpg", "GIF89a");
  folder_.write("leer.jpg", "");
  const Result<Probe> gross = real_->probe("gross.gif");
  ASSERT_TRUE(gross.ok());
  EXPECT_EQ(gross.value.count, Probe::kHeadSize);
  EXPECT_EQ(std::string(gross.value.head.begin(), gross.value.head.end()), big.substr(0, Probe::kHeadSize));
  EXPECT_EQ(gross.value.size, big.size());

  const Result<Probe> klein = real_->probe("klein.jpg");
  ASSERT_TRUE(klein.ok());
  EXPECT_EQ(klein.value.count, 6u);
  EXPECT_EQ(std::string(klein.value.head.begin(), klein.value.head.begin() + 6), "GIF89a");

  const Result<Probe> leer = real_->probe("leer.jpg");
  ASSERT_TRUE(leer.ok());
  EXPECT_EQ(leer.value.count, 0u);
  EXPECT_EQ(leer.value.size, 0u);
  // Three files, three identities on the folder's volume; the same file
  // probed again is the same.
  EXPECT_NE(gross.value.id, klein.value.id);
  EXPECT_NE(klein.value.id, leer.value.id);
  EXPECT_EQ(gross.value.id.device, real_->id().device);
  EXPECT_EQ(real_->probe("klein.jpg").value.id, klein.value.id);
}

TEST_F(Win32RealFolderTest, ASecondReadTakesMoreOfTheFileOnlyWhereTheRuleAsks) {
  expectASecondReadOnlyWhereAsked(folder_, [&](LongerRead rule) { return openRealFolder(utf8Of(folder_.path()), rule); });
}

TEST_F(Win32RealFolderTest, ProbeRefusesWhatIsNoFileOfTheFolder) {
  fs::create_directory(folder_ / "ordner.jpg");
  folder_.write("offen.jpg", "GIF89a");
  static const struct {
    const char* name;
    FileError error;
  } cases[] = {
      {"ordner.jpg", FileError::kIsDirectory},
      {"fehlt.jpg", FileError::kNotFound},
      {"", FileError::kInvalidName},
      {".", FileError::kInvalidName},
      {"..", FileError::kInvalidName},
      {"ordner.jpg/x.jpg", FileError::kInvalidName},
      {"..\\x.jpg", FileError::kInvalidName},
      {"offen.jpg:strom", FileError::kInvalidName},
      {"\xFF.jpg", FileError::kInvalidName},
  };
  for (const auto& c : cases) {
    for (const bool follow : {false, true}) EXPECT_EQ(real_->probe(c.name, follow).error, c.error) << c.name;
  }
  // A file another program holds without sharing.
  const HANDLE held = CreateFileW((folder_ / "offen.jpg").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(real_->probe("offen.jpg").error, FileError::kSharingConflict);
  CloseHandle(held);
  EXPECT_TRUE(real_->probe("offen.jpg").ok());
}

TEST_F(Win32RealFolderTest, OpensSubfoldersAndOperandFolders) {
  fs::create_directories(folder_ / "Bilder" / "2024");
  folder_.write("datei.jpg", "x");
  const Result<std::unique_ptr<RealFolder>> bilder = real_->openFolder("Bilder");
  ASSERT_TRUE(bilder.ok());
  EXPECT_NE(bilder.value->id(), real_->id());
  EXPECT_EQ(bilder.value->id().device, real_->id().device);
  const Result<std::vector<RealEntry>> inside = bilder.value->list();
  ASSERT_TRUE(inside.ok());
  ASSERT_EQ(inside.value.size(), 1u);
  EXPECT_EQ(inside.value[0].name, "2024");
  EXPECT_EQ(inside.value[0].kind, EntryKind::kFolder);
  EXPECT_EQ(real_->openFolder("datei.jpg").error, FileError::kPathNotFound);
  EXPECT_EQ(real_->openFolder("fehlt").error, FileError::kNotFound);
  EXPECT_EQ(real_->openFolder("..").error, FileError::kInvalidName);
  EXPECT_EQ(real_->openFolder("Bilder\\2024").error, FileError::kInvalidName);

  // Operands: relative to the current folder, with either separator.
  const fs::path before = fs::current_path();
  fs::current_path(folder_.path());
  for (const char* operand : {"Bilder", "Bilder/2024", "Bilder\\2024\\", ".", "Bilder/../Bilder"}) {
    const Result<std::unique_ptr<RealFolder>> opened = openRealFolder(operand, nullptr);
    EXPECT_TRUE(opened.ok()) << operand << " " << static_cast<int>(opened.error);
  }
  EXPECT_EQ(openRealFolder("Bilder", nullptr).value->id(), bilder.value->id());
  EXPECT_EQ(openRealFolder("datei.jpg", nullptr).error, FileError::kPathNotFound);
  EXPECT_EQ(openRealFolder("fehlt", nullptr).error, FileError::kNotFound);
  EXPECT_EQ(openRealFolder("\\\\.\\NUL", nullptr).error, FileError::kPathNotFound);  // a device is never opened
  EXPECT_EQ(kindOfPath("Bilder").value, EntryKind::kFolder);
  EXPECT_EQ(kindOfPath("datei.jpg").value, EntryKind::kFile);
  EXPECT_EQ(kindOfPath("\\\\.\\NUL").value, EntryKind::kOther);
  EXPECT_EQ(kindOfPath("fehlt.jpg").error, FileError::kNotFound);
  EXPECT_EQ(kindOfPath("").error, FileError::kNotFound);
  fs::current_path(before);
  EXPECT_EQ(kindOfPath(utf8Of(folder_ / "datei.jpg")).value, EntryKind::kFile);
}

// What the walk and the sidecars need beside the probe: the folder a
// folder is in (none above a drive's root), what an entry itself is, a file
// held without being read, and a probe that tells a read-only file.
TEST_F(Win32RealFolderTest, TheParentWhatAnEntryIsAndAFileHeldUnread) {
  fs::create_directory(folder_ / "sub");
  folder_.write("a.jpg", "x");
  folder_.write("fest.jpg", "x");
  ASSERT_TRUE(testing::makeReadOnly(folder_ / "fest.jpg"));
  const Result<std::unique_ptr<RealFolder>> sub = real_->openFolder("sub");
  ASSERT_TRUE(sub.ok());
  const Result<std::unique_ptr<RealFolder>> up = sub.value->openParent();
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up.value->id(), real_->id());
  const Result<std::unique_ptr<RealFolder>> root = openRealFolder("C:\\", nullptr);
  if (root.ok()) {
    EXPECT_EQ(root.value->openParent().error, FileError::kNotFound);
  }

  EXPECT_EQ(real_->kindOf("a.jpg").value, EntryKind::kFile);
  EXPECT_EQ(real_->kindOf("sub").value, EntryKind::kFolder);
  EXPECT_EQ(real_->kindOf("fehlt").error, FileError::kNotFound);

  os::Examined held;
  const Result<FileId> file = real_->holdFile("a.jpg", held);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(held.held());
  EXPECT_EQ(file.value, real_->probe("a.jpg").value.id);
  EXPECT_TRUE(real_->renameExamined("a.jpg", "b.jpg", std::move(held)).done());
  os::Examined none;
  EXPECT_EQ(real_->holdFile("sub", none).error, FileError::kIsDirectory);
  EXPECT_TRUE(real_->probe("fest.jpg").value.readOnly);
  EXPECT_FALSE(real_->probe("b.jpg").value.readOnly);
}

TEST_F(Win32RealFolderTest, RenamesTheExaminedFileKeepingItsBytes) {
  folder_.write("Urlaub am Meer.jpg", tw::testing::gifBytes());
  folder_.write("\xC3\x9C" "ber.JPG", "\x89PNG\r\n\x1a\n");
  os::Examined urlaub = examine("Urlaub am Meer.jpg");
  const FileId id = urlaub.id();
  const os::ActResult renamed = real_->renameExamined("Urlaub am Meer.jpg", "Urlaub am Meer.gif", std::move(urlaub));
  EXPECT_TRUE(renamed.done()) << static_cast<int>(renamed.error);
  const os::ActResult umlaut =
      real_->renameExamined("\xC3\x9C" "ber.JPG", "\xC3\x9C" "ber.PNG", examine("\xC3\x9C" "ber.JPG"));
  EXPECT_TRUE(umlaut.done()) << static_cast<int>(umlaut.error);
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"Urlaub am Meer.gif", "\xC3\x9C" "ber.PNG"}));
  EXPECT_EQ(folder_.read("Urlaub am Meer.gif"), tw::testing::gifBytes());
  // The renamed file is the one examined.
  EXPECT_EQ(examine("Urlaub am Meer.gif").id(), id);
}

TEST_F(Win32RealFolderTest, ARenameNeverReplacesANameTakenInAnyCase) {
  folder_.write("bild.jpg", "GIF89a neu");
  folder_.write("bild.gif", "alt");
  folder_.write("BILD.PNG", "alt gross");
  for (const char* taken : {"bild.gif", "Bild.GIF", "bild.png"}) {
    const os::ActResult result = real_->renameExamined("bild.jpg", taken, examine("bild.jpg"));
    EXPECT_EQ(result.error, FileError::kExists) << taken;
    EXPECT_FALSE(result.otherFile) << taken;
  }
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"BILD.PNG", "bild.gif", "bild.jpg"}));
  EXPECT_EQ(folder_.read("bild.gif"), "alt");
  EXPECT_EQ(folder_.read("BILD.PNG"), "alt gross");
  EXPECT_EQ(folder_.read("bild.jpg"), "GIF89a neu");
}

TEST_F(Win32RealFolderTest, ARenameIsRefusedWithItsReason) {
  folder_.write("a.jpg", "GIF89a");
  static const struct {
    std::string from, to;
    FileError error;
  } cases[] = {
      {"a.jpg", std::string(252, 'x') + ".gif", FileError::kNameTooLong},
      {"fehlt.jpg", "fehlt.gif", FileError::kNotFound},
      {"a.jpg", "b/c.gif", FileError::kInvalidName},
      {"a.jpg", "..", FileError::kInvalidName},
      {"a.jpg", "a.gif:strom", FileError::kInvalidName},
      {"a.jpg", "\xED\xA0\xBD\xED\xB8\x80.gif", FileError::kInvalidName},
  };
  for (const auto& c : cases) {
    const os::ActResult result = real_->renameExamined(c.from, c.to, examine("a.jpg"));
    EXPECT_EQ(result.error, c.error) << c.to;
    EXPECT_FALSE(result.otherFile) << c.to;
  }
  // The longest name the volume holds is still taken.
  const std::string longest = std::string(251, 'x') + ".gif";
  EXPECT_TRUE(real_->renameExamined("a.jpg", longest, examine("a.jpg")).done());
  EXPECT_EQ(folder_.names(), std::vector<std::string>{longest});
}

// While the examined file is held, Windows lets no program rename another
// file over it (it replaces no file that is open), though the hold shares
// everything else. Another file under the name after all: nothing is
// renamed.
TEST_F(Win32RealFolderTest, OnlyTheExaminedFileIsEverRenamed) {
  folder_.write("ersetzt.jpg", "GIF89a");
  folder_.write("anderes.tmp", "GIF89a anderes");
  fs::create_directory(folder_ / "ordner.jpg");
  FileId id;
  {
    const os::Examined ersetzt = examine("ersetzt.jpg");
    id = ersetzt.id();
    EXPECT_FALSE(MoveFileExW((folder_ / "anderes.tmp").wstring().c_str(), (folder_ / "ersetzt.jpg").wstring().c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(folder_.read("ersetzt.jpg"), "GIF89a");
  }
  replace("ersetzt.jpg", "GIF89a anderes");
  for (const char* name : {"ersetzt.jpg", "ordner.jpg"}) {
    const os::ActResult result = real_->renameExamined(name, "neu.gif", os::Examined::identifiedAs(id));
    EXPECT_EQ(result.error, FileError::kNone) << name;
    EXPECT_TRUE(result.otherFile) << name;
  }
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"ersetzt.jpg", "ordner.jpg"}));
  EXPECT_EQ(folder_.read("ersetzt.jpg"), "GIF89a anderes");
}

// Between the check and the rename, another program can neither put a
// different file under the name nor take the file away: the name is held
// without FILE_SHARE_DELETE, and the rename goes through that very handle.
// A name taken meanwhile is still not replaced.
TEST_F(Win32RealFolderTest, NothingCanComeBetweenTheCheckAndTheRename) {
  folder_.write("bild.jpg", "GIF89a echt");
  folder_.write("fremd.jpg", "GIF89a fremd");
  folder_.write("zwei.jpg", "GIF89a zwei");
  bool tried = false;
  os::setBetweenStepsForTesting([&](os::Step step, std::string_view name) {
    if (step != os::Step::kAct || name != "bild.jpg") return;
    tried = true;
    EXPECT_FALSE(MoveFileExW((folder_ / "fremd.jpg").wstring().c_str(), (folder_ / "bild.jpg").wstring().c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW((folder_ / "bild.jpg").wstring().c_str()));
    EXPECT_FALSE(MoveFileExW((folder_ / "bild.jpg").wstring().c_str(), (folder_ / "weg.jpg").wstring().c_str(), 0));
  });
  EXPECT_TRUE(real_->renameExamined("bild.jpg", "bild.gif", examine("bild.jpg")).done());
  EXPECT_TRUE(tried);
  EXPECT_EQ(folder_.read("bild.gif"), "GIF89a echt");
  EXPECT_EQ(folder_.read("fremd.jpg"), "GIF89a fremd");

  os::setBetweenStepsForTesting([&](os::Step step, std::string_view) {
    if (step == os::Step::kAct) folder_.write("zwei.gif", "dazwischen");
  });
  EXPECT_EQ(real_->renameExamined("zwei.jpg", "zwei.gif", examine("zwei.jpg")).error, FileError::kExists);
  EXPECT_EQ(folder_.read("zwei.gif"), "dazwischen");
  EXPECT_EQ(folder_.read("zwei.jpg"), "GIF89a zwei");
}

// Where a file system cannot rename through a handle, the rename goes by
// path (MoveFileExW, which never replaces) and is checked where it went.
// Another program that renames its file over the name at any of these
// steps keeps it, and it is never renamed.
TEST_F(Win32RealFolderTest, TheRenameByPathNeverRenamesAnotherProgramsFile) {
  os::setNoReplaceRefusedForTesting(true);
  folder_.write("gut.jpg", "GIF89a gut");
  EXPECT_TRUE(real_->renameExamined("gut.jpg", "gut.gif", examine("gut.jpg")).done());
  folder_.write("gut.png", "belegt");
  EXPECT_EQ(real_->renameExamined("gut.gif", "GUT.PNG", examine("gut.gif")).error, FileError::kExists);

  for (const os::Step step : {os::Step::kMove, os::Step::kCheck, os::Step::kPutBack}) {
    SCOPED_TRACE(static_cast<int>(step));
    for (const std::string& name : folder_.names()) fs::remove(folder_ / name);
    folder_.write("bild.jpg", "GIF89a echt");
    bool tried = false;
    os::setBetweenStepsForTesting([&](os::Step at, std::string_view) {
      if (at != step || tried) return;
      tried = true;
      folder_.write("fremd.tmp", "GIF89a fremd");
      MoveFileExW((folder_ / "fremd.tmp").wstring().c_str(), (folder_ / "bild.jpg").wstring().c_str(),
                  MOVEFILE_REPLACE_EXISTING);
    });
    const os::ActResult result = real_->renameExamined("bild.jpg", "bild.gif", examine("bild.jpg"));
    os::setBetweenStepsForTesting(nullptr);
    // Before the move theirs could not replace the held file; after it,
    // theirs took the name that had become free. Theirs is never renamed,
    // and the examined file has its new name.
    EXPECT_TRUE(result.done()) << static_cast<int>(result.error);
    EXPECT_EQ(folder_.read("bild.gif"), "GIF89a echt");
    if (tried) {
      EXPECT_EQ(folder_.read(folder_.exists("fremd.tmp") ? "fremd.tmp" : "bild.jpg"), "GIF89a fremd");
    }
    EXPECT_EQ(folder_.exists("fremd.tmp"), step == os::Step::kMove);
  }

  // Known by its identity alone (nothing holds it), the file under the name
  // can be replaced before the move: what was moved is then theirs, and it
  // goes back.
  for (const std::string& name : folder_.names()) fs::remove(folder_ / name);
  folder_.write("bild.jpg", "GIF89a echt");
  const FileId id = examine("bild.jpg").id();
  os::setBetweenStepsForTesting([&](os::Step at, std::string_view) {
    if (at == os::Step::kMove) replace("bild.jpg", "GIF89a fremd");
  });
  const os::ActResult result = real_->renameExamined("bild.jpg", "bild.gif", os::Examined::identifiedAs(id));
  EXPECT_EQ(result.error, FileError::kNone);
  EXPECT_TRUE(result.otherFile);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"bild.jpg"});
  EXPECT_EQ(folder_.read("bild.jpg"), "GIF89a fremd");
}

TEST_F(Win32RealFolderTest, DeletesOnlyTheExaminedFileWhileItIsEmpty) {
  for (const char* name : {"leer.jpg", "LEER2.GIF", "gefuellt.jpg", "ersetzt.jpg", "fest.jpg"})
    folder_.write(name, "");
  os::Examined gefuellt = examine("gefuellt.jpg");
  // Replaced once the hold is over: Windows replaces no file held open.
  const FileId ersetztId = examine("ersetzt.jpg").id();
  folder_.write("gefuellt.jpg", "GIF89a");
  replace("ersetzt.jpg", "");
  ASSERT_TRUE(SetFileAttributesW((folder_ / "fest.jpg").wstring().c_str(), FILE_ATTRIBUTE_READONLY));

  const auto left = [](const os::ActResult& result) { return result.error == FileError::kNone && result.otherFile; };
  EXPECT_TRUE(left(real_->removeExaminedEmpty("gefuellt.jpg", std::move(gefuellt))));
  EXPECT_TRUE(left(real_->removeExaminedEmpty("ersetzt.jpg", os::Examined::identifiedAs(ersetztId))));
  EXPECT_TRUE(left(real_->removeExaminedEmpty("leer.jpg", os::Examined::identifiedAs(ersetztId))));
  EXPECT_EQ(real_->removeExaminedEmpty("fest.jpg", examine("fest.jpg")).error, FileError::kReadOnly);
  EXPECT_EQ(real_->removeExaminedEmpty("fehlt.jpg", os::Examined()).error, FileError::kNotFound);
  EXPECT_EQ(real_->removeExaminedEmpty("a/b.jpg", os::Examined()).error, FileError::kInvalidName);
  EXPECT_EQ(folder_.names(),
            (std::vector<std::string>{"LEER2.GIF", "ersetzt.jpg", "fest.jpg", "gefuellt.jpg", "leer.jpg"}));

  // Between the check and the deletion no one can write into the file, take
  // it away or put another under its name.
  bool tried = false;
  os::setBetweenStepsForTesting([&](os::Step step, std::string_view name) {
    if (step != os::Step::kAct || name != "leer.jpg") return;
    tried = true;
    const HANDLE writer = CreateFileW((folder_ / "leer.jpg").wstring().c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW((folder_ / "gefuellt.jpg").wstring().c_str(), (folder_ / "leer.jpg").wstring().c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  });
  EXPECT_TRUE(real_->removeExaminedEmpty("leer.jpg", examine("leer.jpg")).done());
  EXPECT_TRUE(tried);
  EXPECT_TRUE(real_->removeExaminedEmpty("LEER2.GIF", examine("LEER2.GIF")).done());
  // Gone once the act is over: the hold ended with it.
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"ersetzt.jpg", "fest.jpg", "gefuellt.jpg"}));
  folder_.write("leer.jpg", "neu");
  EXPECT_EQ(folder_.read("gefuellt.jpg"), "GIF89a");
}

}  // namespace
}  // namespace tw
