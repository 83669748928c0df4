/*
 * Checks the two tables that lead from a failed system call to a numbered failure. The first half
 * feeds errno values to fileErrorFromErrno and to the readings of single steps, and compares the
 * FileError each gives. One test then follows the record these mappings leave behind, so the order
 * of its calls matters. The second half takes the FileError on to failureFor, which combines it
 * with the step that met it, and compares the resulting code for every pair of step and listed
 * error.
 */
#include "core/file_failure.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>

namespace tw {
namespace {

TEST(FileErrorFromErrnoTest, MapsEverySystemAnswer) {
  // EWOULDBLOCK and EAGAIN are the same number on many systems. In a table the repeated row is
  // harmless, while a switch would refuse the second case label.
  static const struct {
    int err;
    FileError error;
  } cases[] = {
      {0, FileError::kNone},
      {ENOENT, FileError::kNotFound},
      {ENOTDIR, FileError::kPathNotFound},
      {EACCES, FileError::kAccessRefused},
      {EPERM, FileError::kAccessRefused},
      {EROFS, FileError::kAccessRefused},
      {ETXTBSY, FileError::kSharingConflict},
      {EBUSY, FileError::kSharingConflict},
      {EWOULDBLOCK, FileError::kSharingConflict},
      {EAGAIN, FileError::kSharingConflict},
      {EISDIR, FileError::kIsDirectory},
      {ENOSPC, FileError::kNoSpace},
#ifdef EDQUOT
      {EDQUOT, FileError::kNoSpace},
#endif
      {ENOMEM, FileError::kNoMemory},
      {EMFILE, FileError::kNoMemory},
      {ENFILE, FileError::kNoMemory},
      {EIO, FileError::kIoError},
      {ENAMETOOLONG, FileError::kNameTooLong},
      {EEXIST, FileError::kExists},
      {ELOOP, FileError::kOther},
      {EINVAL, FileError::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(fileErrorFromErrno(c.err), c.error) << c.err;
}

// Each step's own reading differs from the general one only where the
// step says so; every other answer reads as fileErrorFromErrno reads it.
TEST(FileErrorFromErrnoTest, EachStepsReadingDiffersOnlyWhereItSaysSo) {
  using Mapping = FileError (*)(int);
  // The same number can mean different things to different steps. ELOOP, for example, is kOther in
  // the general reading, kNotFound for a lookup or a plain open, and kAccessRefused for an open
  // that refuses links.
  static const struct {
    // Printed on a mismatch, since a function pointer would not tell which mapping failed.
    const char* name;
    Mapping mapping;
    int err;
    FileError error;
  } own[] = {
      {"lookup", fileErrorOfLookup, ELOOP, FileError::kNotFound},
      {"lookup", fileErrorOfLookup, ENOENT, FileError::kNotFound},
      {"open", fileErrorOfOpen, ELOOP, FileError::kNotFound},
      {"open", fileErrorOfOpen, ENXIO, FileError::kNotFound},
      {"open refusing links", fileErrorOfOpenRefusingLinks, ELOOP, FileError::kAccessRefused},
      {"open only a file", fileErrorOfOpenOnlyAFile, ELOOP, FileError::kAccessRefused},
      {"open only a file", fileErrorOfOpenOnlyAFile, ENXIO, FileError::kAccessRefused},
      {"open only a file", fileErrorOfOpenOnlyAFile, ENOENT, FileError::kNotFound},
      {"reopen through a link", fileErrorOfReopenThroughLink, ENOENT, FileError::kAccessRefused},
      {"process start", fileErrorOfProcessStart, EAGAIN, FileError::kNoMemory},
      {"process start", fileErrorOfProcessStart, ENOMEM, FileError::kNoMemory},
      {"process start", fileErrorOfProcessStart, ENOENT, FileError::kOther},
      {"process start", fileErrorOfProcessStart, EACCES, FileError::kOther},
      {"process start", fileErrorOfProcessStart, EMFILE, FileError::kOther},
      {"process start", fileErrorOfProcessStart, 0, FileError::kNone},
  };
  for (const auto& c : own) EXPECT_EQ(c.mapping(c.err), c.error) << c.name << ", errno " << c.err;
  // The general answers stay as they are where a step has no word of its own.
  for (const Mapping mapping :
       {fileErrorOfLookup, fileErrorOfOpen, fileErrorOfOpenRefusingLinks, fileErrorOfOpenOnlyAFile}) {
    // ELOOP and ENXIO are left out because steps above read them in their own way. The process
    // start is missing from the mappings for the same reason: it reads EAGAIN as kNoMemory, not as
    // kSharingConflict.
    for (const int err : {0, ENOTDIR, EACCES, EAGAIN, EISDIR, ENOSPC, EMFILE, EIO, ENAMETOOLONG})
      EXPECT_EQ(mapping(err), fileErrorFromErrno(err)) << "errno " << err;
  }
  EXPECT_EQ(fileErrorOfOpen(ENOENT), FileError::kNotFound);
  // Only ENOENT is special when reopening through a link; these two answers match the general
  // reading.
  EXPECT_EQ(fileErrorOfReopenThroughLink(EACCES), FileError::kAccessRefused);
  EXPECT_EQ(fileErrorOfReopenThroughLink(ENOMEM), FileError::kNoMemory);
}

TEST(FileErrorFromErrnoTest, KeepsTheSystemsNumberOfTheLastRefusal) {
  // This call also sets up the record that the next lines read, so no other mapping may run in
  // between.
  EXPECT_EQ(fileErrorOfOpen(ENXIO), FileError::kNotFound);
  SystemRefusal last = lastSystemRefusal();
  EXPECT_EQ(last.number, ENXIO);
  // The record holds the mapping's name as text, so renaming the function means changing this
  // string too.
  EXPECT_EQ(last.mapping, "fileErrorOfOpen");
  EXPECT_EQ(last.error, FileError::kNotFound);
  // Two numbers that read the same stay apart.
  fileErrorFromErrno(EMFILE);
  // `last` is a copy and has to be fetched again after each mapping call.
  last = lastSystemRefusal();
  EXPECT_EQ(last.number, EMFILE);
  EXPECT_EQ(last.error, FileError::kNoMemory);
  // Success is no refusal: the last one stays.
  fileErrorFromErrno(0);
  // Had the 0 been recorded, the number here would be 0 instead of EMFILE.
  EXPECT_EQ(lastSystemRefusal().number, EMFILE);
  EXPECT_EQ(fileErrorName(FileError::kSharingConflict), "kSharingConflict");
}

// Every error but kNone, in the order of the columns below. A new FileError
// has to get its column here before this compiles again.
constexpr std::array kErrors{
    FileError::kNotFound,        FileError::kPathNotFound, FileError::kAccessRefused, FileError::kReadOnly,
    FileError::kSharingConflict, FileError::kIsDirectory,  FileError::kExists,        FileError::kNoSpace,
    FileError::kNoMemory,        FileError::kIoError,      FileError::kNameTooLong,   FileError::kInvalidName,
    FileError::kOther,
};
// Counts on kNone being 0 and kOther coming last: 13 columns, so kOther is 13. An enumerator added
// before it makes that 14 and stops the build.
static_assert(static_cast<int>(FileError::kOther) == static_cast<int>(kErrors.size()),
              "every FileError needs its column");

TEST(FailureFor, GivesEachStepItsCodeForEveryError) {
  struct Row {
    FileStep step;
    const char* label;
    // not found, path, access, read-only, sharing, folder, exists,
    // no space, memory, device, too long, invalid, other
    std::array<int, kErrors.size()> codes;
  };
  // Codes belong to errors by position alone. In the "no space" column, for instance, creating the
  // probe gives 67 but deleting gives 75. A row with too few numbers still compiles, its tail
  // filled with zeros, and then fails in the comparison below.
  static const Row rows[] = {
      {FileStep::kListingOpen, "listing open", {53, 76, 75, 75, 70, 75, 53, 53, 53, 53, 53, 53, 53}},
      {FileStep::kListingRead, "listing read", {75, 75, 75, 75, 70, 75, 75, 75, 75, 75, 75, 75, 75}},
      {FileStep::kListingClose, "listing close", {75, 75, 75, 75, 70, 75, 75, 75, 75, 75, 75, 75, 75}},
      {FileStep::kProbeOpen, "probe open", {53, 76, 75, 75, 70, 75, 75, 75, 7, 57, 64, 75, 75}},
      {FileStep::kProbeCreate, "probe create", {75, 76, 75, 75, 75, 75, 75, 67, 7, 57, 64, 64, 75}},
      {FileStep::kProbeReopen, "probe reopen", {53, 76, 75, 75, 70, 75, 75, 75, 7, 57, 64, 75, 75}},
      {FileStep::kProbeLength, "probe length", {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63}},
      {FileStep::kProbeRead, "probe read", {75, 75, 75, 75, 70, 75, 75, 75, 7, 57, 75, 75, 75}},
      {FileStep::kProbeClose, "probe close", {75, 75, 75, 75, 75, 75, 75, 75, 7, 57, 75, 75, 75}},
      {FileStep::kDelete, "delete", {53, 76, 75, 75, 70, 53, 75, 75, 7, 57, 64, 64, 75}},
      {FileStep::kCommandStart, "command start", {5, 5, 5, 5, 5, 5, 5, 5, 7, 5, 5, 5, 5}},
  };
  // Needs kCommandStart to stay the last step. The order of the rows is free, as each names its
  // own step.
  static_assert(std::size(rows) == static_cast<std::size_t>(FileStep::kCommandStart) + 1, "every step needs its row");
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < kErrors.size(); ++i) {
      // Compared as int because the table holds plain numbers; the error printed is the
      // enumerator's value, one more than its column index.
      EXPECT_EQ(static_cast<int>(failureFor(row.step, kErrors[i])), row.codes[i])
          << row.label << ", error " << static_cast<int>(kErrors[i]);
    }
  }
}

}  // namespace
}  // namespace tw
