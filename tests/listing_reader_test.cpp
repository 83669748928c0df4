/*
 * Feeds ListingReader scripted bytes and checks how it splits lines, where it ends and which
 * failure code each refusal becomes. ScriptedFile serves the bytes, counts the reads and can
 * refuse one or the close, while small buffer sizes force line ends and marks to fall across two
 * reads. The readAll helpers collect lines until atEnd, and stopCode turns a failure stop into its
 * code. A replaced operator new lets one test exhaust the memory, and the last tests open the
 * listing through a fake folder.
 */
#include "listing/listing_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "fakes.h"
#include "os/interrupt.h"

// The replacement pair below frees with free() what its own new took from
// malloc(); GCC cannot see that they belong together once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// While set, every allocation of more than 4 KiB fails, as when the memory
// for texts is exhausted.
static bool gRefuseLargeAllocations = false;

// Replaces the allocation of the whole test program, so the flag must be set only around the call
// under test. A size of 0 becomes 1 because malloc(0) may return null, which would pass for
// exhausted memory. A request of exactly 4096 bytes still succeeds.
void* operator new(std::size_t size) {
  if (gRefuseLargeAllocations && size > 4096) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

using namespace std::string_view_literals;
using Lines = std::vector<std::string>;

// A listing file that serves its bytes and can refuse a read or the close.
class ScriptedFile : public OpenFile {
 public:
  explicit ScriptedFile(std::string content) : content_(std::move(content)) {}
  int reads = 0;
  int failOnRead = 0;  // 1-based number of the read that fails; 0: none
  FileError readError = FileError::kNone;
  FileError closeError = FileError::kNone;
  bool interruptAfterFirstRead = false;

  // The count goes up before the comparison, so reads start at 1 and a failOnRead of 0 matches
  // none. A refused read leaves the position alone.
  Result<std::size_t> read(std::span<char> buffer) override {
    if (++reads == failOnRead) return {0, readError};
    // The request is raised during the read, yet the bytes are still handed over; the reader can
    // notice it only afterwards.
    if (interruptAfterFirstRead) requestInterrupt();
    // Once everything is served this is 0, and a read of 0 bytes without an error is the end of
    // the file.
    const std::size_t n = std::min(buffer.size(), content_.size() - pos_);
    std::memcpy(buffer.data(), content_.data() + pos_, n);
    pos_ += n;
    return {n};
  }
  Result<std::uint64_t> length() override { return {content_.size()}; }
  FileId id() const override { return {}; }
  FileError close() override { return closeError; }

 private:
  std::string content_;
  std::size_t pos_ = 0;
};

Lines readAll(ListingReader& reader) {
  Lines lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

Lines readAll(std::string_view bytes, std::size_t bufferSize) {
  ListingReader reader(std::make_unique<ScriptedFile>(std::string(bytes)), bufferSize);
  return readAll(reader);
}

// Only a FailureStop is caught; another exception, such as Interruption or std::bad_alloc, passes
// through and fails the test.
FailureCode stopCode(const std::function<void()>& step) {
  try {
    step();
  } catch (const FailureStop& stop) {
    return stop.code();
  }
  ADD_FAILURE() << "no failure stop";
  return FailureCode::kIllegalFunctionCall;
}

// CR ends a line and takes an LF right behind it along. An LF elsewhere is stored, and so is a CR
// right behind a stored LF: "a\n\rb\rc" gives "a\n\rb" and "c". 0x1A ends the input. NUL is
// dropped but still parts a pair: in "a\r\0\nb" the LF opens the second line, and in "a\n\0\rb"
// the CR ends the first. A NUL behind the last line end still begins a line, which comes out
// empty.
TEST(ListingReader, SplitsLinesByTheByteRulesAcrossEveryBufferSize) {
  static const struct {
    // The sv suffix keeps NULs inside the texts. Some literals are split behind \x1A because the
    // hex escape would otherwise take the following letters a to f as digits.
    std::string_view bytes;
    Lines lines;
  } cases[] = {
      {"a\rb"sv, {"a", "b"}},
      {"a\r\nb\r\n"sv, {"a", "b"}},
      {"a\r\n\r\nb"sv, {"a", "", "b"}},
      {"a\r\r\nb"sv, {"a", "", "b"}},
      {"\r\n"sv, {""}},
      {"a\nb\n"sv, {"a\nb\n"}},
      {"a\n\rb\rc"sv, {"a\n\rb", "c"}},
      {"a\n\r\rb"sv, {"a\n\r", "b"}},
      {"a\n\n\rb"sv, {"a\n\n\rb"}},
      {"\nx\r\n"sv, {"\nx"}},
      {"ab\x1A"
       "cd\r\nef"sv,
       {"ab"}},
      {"a\r\n\x1A"sv, {"a"}},
      {"a\r\x1A\nb"sv, {"a"}},
      {"a\r\nb\r\n\x1A\r\n"sv, {"a", "b"}},
      {"\x1A"
       "abc\r\n"sv,
       {}},
      {""sv, {}},
      {"a\r\nlast"sv, {"a", "last"}},
      {"a\0b\r\n\0"sv, {"ab", ""}},
      {"\0\0URLAUB\0 \r\n"sv, {"URLAUB "}},
      {"a\r\0\nb"sv, {"a", "\nb"}},
      {"a\n\0\rb"sv, {"a\n", "b"}},
      {"\xE4\xFF\t\"q\" ,\r"sv, {"\xE4\xFF\t\"q\" ,"}},
  };
  // Buffers of 1 to 3 bytes put the border between reads inside CR LF and LF CR pairs, so what the
  // reader remembers of the last byte must outlive a refill.
  for (const auto& c : cases)
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, ListingReader::kDefaultBufferSize})
      EXPECT_EQ(readAll(c.bytes, bufferSize), c.lines)
          << ::testing::PrintToString(std::string(c.bytes)) << " buffer " << bufferSize;
}

// A line takes 50 to 52 bytes with its CR LF, so 7 bytes hold part of a line and 64 a little more
// than one. The whole is about 25,900 bytes, so even 4096 needs several refills.
TEST(ListingReader, ReadsAListingLargerThanItsBufferLineByLine) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 500; ++i) {
    expected.push_back("URLAUB" + std::to_string(i) + " JPG        12.345  22.12.26  11:37 u.jpg");
    bytes += expected.back() + "\r\n";
  }
  bytes += "\x1A";
  for (std::size_t bufferSize : {std::size_t{7}, std::size_t{64}, std::size_t{4096}})
    EXPECT_EQ(readAll(bytes, bufferSize), expected) << bufferSize;
}

TEST(ListingReader, EndStaysAndNothingBehindTheEndMarkIsRead) {
  auto file = std::make_unique<ScriptedFile>("a\x1A" + std::string(100, 'z'));
  // Moving the unique_ptr does not move the file itself, so this reference stays good while the
  // reader keeps the file.
  ScriptedFile& seen = *file;
  ListingReader reader(std::move(file), 1);
  EXPECT_FALSE(reader.atEnd());
  EXPECT_FALSE(reader.atEnd());  // consumes nothing
  EXPECT_EQ(reader.readLine(), "a");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(reader.atEnd());
  // With a buffer of one byte, the first read brings 'a' and the second the end mark; the 100
  // bytes behind it would show as further reads.
  EXPECT_EQ(seen.reads, 2);
  EXPECT_EQ(stopCode([&] { reader.readLine(); }), FailureCode::kInputPastEnd);
  EXPECT_EQ(seen.reads, 2);
}

TEST(ListingReader, ReadPastTheEndStops) {
  for (std::string_view bytes : {""sv, "\x1A"sv, "a"sv, "a\r\n"sv}) {
    ListingReader reader(std::make_unique<ScriptedFile>(std::string(bytes)));
    readAll(reader);
    EXPECT_EQ(stopCode([&] { reader.readLine(); }), FailureCode::kInputPastEnd)
        << ::testing::PrintToString(std::string(bytes));
  }
}

// The limit counts stored characters only: NULs behind 32767 characters do no harm, while a stored
// LF is one too many. Neither a line end nor the end mark counts.
TEST(ListingReader, KeepsLinesUpTo32767CharactersAndStopsOnLonger) {
  const std::string longest(ListingReader::kMaxLineLength, 'x');
  static const struct {
    const char* what;
    std::string tail;  // behind 32767 characters
    bool fits;
  } cases[] = {
      {"line end", "\r\nnext", true},
      {"end of input", "", true},
      {"end mark", "\x1A", true},
      {"NUL is not counted", std::string(3, '\0') + "\r", true},
      {"one more character", "y\r\n", false},
      {"one more stored LF", "\n", false},
      {"one more behind a NUL", std::string(1, '\0') + "y", false},
  };
  for (const auto& c : cases)
    for (std::size_t bufferSize : {std::size_t{1000}, ListingReader::kDefaultBufferSize}) {
      ListingReader reader(std::make_unique<ScriptedFile>(longest + c.tail), bufferSize);
      if (c.fits)
        EXPECT_EQ(reader.readLine(), longest) << c.what << " buffer " << bufferSize;
      else
        EXPECT_EQ(stopCode([&] { reader.readLine(); }), FailureCode::kIllegalFunctionCall)
            << c.what << " buffer " << bufferSize;
    }
}

// 20000 characters are within the length limit, so only the refused memory can stop this line. The
// reader and its buffer of 1000 are made before the refusal starts.
TEST(ListingReader, ALineBeyondTheMemoryForTextsStops) {
  ListingReader reader(std::make_unique<ScriptedFile>(std::string(20000, 'x') + "\r\n"), 1000);
  // The destructor lifts the refusal even when an exception leaves the block.
  struct Refusing {
    Refusing() { gRefuseLargeAllocations = true; }
    ~Refusing() { gRefuseLargeAllocations = false; }
  };
  FailureCode code;
  {
    // The block ends before the comparison, so that the test framework can allocate freely when it
    // reports.
    const Refusing refusing;
    code = stopCode([&] { reader.readLine(); });
  }
  EXPECT_EQ(code, FailureCode::kOutOfStringSpace);
}

TEST(ListingReader, RefusedReadOrCloseStops) {
  static const struct {
    FileError error;
    FailureCode code;
  } cases[] = {
      {FileError::kSharingConflict, FailureCode::kPermissionDenied},
      {FileError::kAccessRefused, FailureCode::kPathFileAccessError},
      {FileError::kIoError, FailureCode::kPathFileAccessError},
      {FileError::kOther, FailureCode::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    auto file = std::make_unique<ScriptedFile>("abc\r\ndef\r\n");
    file->failOnRead = 2;
    file->readError = c.error;
    // With 4 bytes to the buffer the first read ends at "abc\r". Whether an LF follows takes the
    // second read, the refused one, so the very first readLine stops.
    ListingReader reader(std::move(file), 4);
    EXPECT_EQ(stopCode([&] { reader.readLine(); }), c.code) << "read " << static_cast<int>(c.error);

    auto closing = std::make_unique<ScriptedFile>("");
    closing->closeError = c.error;
    ListingReader closed(std::move(closing));
    EXPECT_EQ(stopCode([&] { closed.close(); }), c.code) << "close " << static_cast<int>(c.error);
  }
}

// A second close is allowed, and the unread "b" is given up.
TEST(ListingReader, ClosedReaderIsAtEnd) {
  ListingReader reader(std::make_unique<ScriptedFile>("a\r\nb\r\n"));
  EXPECT_EQ(reader.readLine(), "a");
  reader.close();
  reader.close();
  EXPECT_TRUE(reader.atEnd());
}

// The first read brings only "ab", so the line needs another one; the count of 1 shows that the
// request is honoured before that read, not after it.
TEST(ListingReader, PendingInterruptionStopsBeforeTheNextRead) {
  auto file = std::make_unique<ScriptedFile>("abcdef\r\n");
  file->interruptAfterFirstRead = true;
  ScriptedFile& seen = *file;
  ListingReader reader(std::move(file), 2);
  EXPECT_THROW(reader.readLine(), Interruption);
  EXPECT_EQ(seen.reads, 1);
  // The request is shared by the whole process and must not reach the tests that follow.
  clearInterruptRequest();
}

TEST(OpenCombinedListing, OpensReadOnlyAndReadsTheListing) {
  testing::FakeFolder folder;
  folder.add("typwacht.qua", "eins\r\nzwei\r\n\x1A", true);
  ListingReader reader = openCombinedListing(folder);
  EXPECT_EQ(folder.log, (std::vector<std::string>{"open typwacht.qua 2"}));
  EXPECT_EQ(readAll(reader), (Lines{"eins", "zwei"}));
  reader.close();
  EXPECT_EQ(folder.openFiles, 0);
}

// Refusals without a code of their own become kFileNotFound here, whereas a failed read or close
// turns kIoError and kOther into kPathFileAccessError.
TEST(OpenCombinedListing, MapsRefusals) {
  static const struct {
    FileError error;
    FailureCode code;
  } cases[] = {
      {FileError::kNotFound, FailureCode::kFileNotFound},
      {FileError::kPathNotFound, FailureCode::kPathNotFound},
      {FileError::kSharingConflict, FailureCode::kPermissionDenied},
      {FileError::kAccessRefused, FailureCode::kPathFileAccessError},
      {FileError::kIsDirectory, FailureCode::kPathFileAccessError},
      {FileError::kNoMemory, FailureCode::kFileNotFound},
      {FileError::kIoError, FailureCode::kFileNotFound},
      {FileError::kOther, FailureCode::kFileNotFound},
  };
  for (const auto& c : cases) {
    testing::FakeFolder folder;
    folder.add("typwacht.qua", "x\r\n");
    // The file exists, so the code can come only from the scripted refusal, which is keyed by the
    // text of the log entry.
    folder.failNext["open typwacht.qua 2"] = {c.error};
    EXPECT_EQ(stopCode([&] { openCombinedListing(folder); }), c.code) << static_cast<int>(c.error);
  }
  // The same answers without a script: no entry at all, then a folder under the listing's name.
  testing::FakeFolder empty;
  EXPECT_EQ(stopCode([&] { openCombinedListing(empty); }), FailureCode::kFileNotFound);
  testing::FakeFolder withFolder;
  withFolder.addDirectory("typwacht.qua");
  EXPECT_EQ(stopCode([&] { openCombinedListing(withFolder); }), FailureCode::kPathFileAccessError);
}

}  // namespace
}  // namespace tw
