// Paths as each system reads them: the folder an operand's file is in, and
// what stands before the names of a folder's entries.
#include "os/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::os {
namespace {

TEST(Paths, APathSplitsIntoTheFolderToOpenAndTheName) {
  static const struct {
    bool windows;
    const char* path;
    const char* folder;
    std::size_t nameAt;
  } cases[] = {
      {false, "x.jpg", ".", 0},
      {false, "a/x.jpg", "a", 2},
      {false, "a/b/x.jpg", "a/b", 4},
      {false, "/x.jpg", "/", 1},
      {false, "//x.jpg", "/", 2},
      {false, "a//x.jpg", "a/", 3},
      {false, "./x.jpg", ".", 2},
      // Bytes of a name on POSIX.
      {false, "a\\x.jpg", ".", 0},
      {false, "C:x.jpg", ".", 0},
      {false, "C:/x.jpg", "C:", 3},
      {true, "x.jpg", ".", 0},
      {true, "a\\x.jpg", "a", 2},
      {true, "a/x.jpg", "a", 2},
      {true, "a/b\\x.jpg", "a/b", 4},
      {true, "\\x.jpg", "\\", 1},
      {true, "C:x.jpg", "C:", 2},
      {true, "c:x.jpg", "c:", 2},
      {true, "C:\\x.jpg", "C:\\", 3},
      {true, "C:/x.jpg", "C:/", 3},
      {true, "C:a\\x.jpg", "C:a", 4},
      {true, "\\\\server\\share\\x.jpg", "\\\\server\\share", 15},
      // No drive: a colon after no letter is part of the name.
      {true, "1:x.jpg", ".", 0},
      {true, "ab:x.jpg", ".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.windows ? "Windows " : "POSIX ") + c.path);
    const PathSplit split = splitPath(c.path, c.windows ? kWin32Paths : kPosixPaths);
    EXPECT_EQ(split.folder, c.folder);
    EXPECT_EQ(split.nameAt, c.nameAt);
  }
}

TEST(Paths, AnEntrysPathIsItsFoldersAndASeparatorBeforeItsName) {
  static const struct {
    bool windows;
    const char* folder;
    const char* prefix;
  } cases[] = {
      {false, ".", "./"},      {false, "a", "a/"},      {false, "a/", "a/"},        {false, "/", "/"},
      {false, "a\\", "a\\/"},  {false, "C:", "C:/"},    {true, "a", "a\\"},         {true, "a/", "a/"},
      {true, "a\\", "a\\"},    {true, "C:", "C:"},      {true, "C:\\", "C:\\"},     {true, "C:a", "C:a\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.windows ? "Windows " : "POSIX ") + c.folder);
    EXPECT_EQ(entryPrefix(c.folder, c.windows ? kWin32Paths : kPosixPaths), c.prefix);
  }
}

}  // namespace
}  // namespace tw::os
