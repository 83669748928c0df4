// A whole classic run that keeps the names it read at its start for the
// freeze after the listing (the bundled interpreter) against the same run
// that reads the folder again there (typwacht-cmd named as any other
// interpreter, so that nothing is kept): over twin folders of every kind of
// name, the output and the folders afterwards are byte for byte the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

// Every kind of name the tests know, with the content each gets: correct,
// mislabelled and empty pictures, aliases that collide, twins in another
// letter case, names that look like aliases, and what is never listed.
void fill(const fs::path& dir, bool withLink) {
  const std::string gif = gifBytes();
  const std::string jfif = jfifBytes();
  const std::map<std::string, std::string> files = {
      {"urlaub.jpg", jfif},          {"URLAUB2.JPG", gif},          {"Foto.gif", gif},
      {"foto.GIF", jfif},            {"beach day.gif", gif},        {"beach dbb.gif", jfif},
      {"beachd~1.jpg", gif},         {"x.y.z.jpeg", gif},           {" lead.jpg", jfif},
      {"abcdefgh.jpeg", jfif},       {"\xc3\xa4pfel.jpg", gif},     {"ab+c;d.gif", jfif},
      {"leer.jpg", ""},              {"leer lang.jpeg", ""},        {"notiz.txt", "text"},
      {"tw-gif.txt", "stale"},       {"foto album 1.jpg", gif},     {"foto album 2.jpg", jfif},
      {"foto album 3.jpg", gif},     {"Foto Album 4.JPG", gif},     {"fotoal~1.gif", jfif},
  };
  for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::binary) << content;
  fs::create_directory(dir / "album");
  mkfifo((dir / "pipe.gif").c_str(), 0644);
  if (withLink) fs::create_symlink("urlaub.jpg", dir / "link.jpg");
}

// The folder afterwards: every name with its kind and content.
std::string contentOf(const fs::path& dir) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      seen[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      seen[name] = s.str();
    } else {
      seen[name] = entry.is_directory() ? "<dir>" : "<other>";
    }
  }
  std::string all;
  for (const auto& [name, content] : seen) all += name + "\n" + content + "\n";
  return all;
}

TEST(KeptNames, TheRunIsByteForByteTheRunThatReadsTheFolderAgain) {
  for (const bool withLink : {false, true}) {
    SCOPED_TRACE(withLink ? "with a link in the folder" : "without a link");
    TempFolder kept;
    TempFolder readAgain;
    fill(kept.path(), withLink);
    fill(readAgain.path(), withLink);
    const Outcome one = runTypwacht(kept.path());
    const Outcome other = runTypwacht(readAgain.path(), TYPWACHT_CMD_BIN);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(one.out, other.out);
    EXPECT_NE(one.out.find("korrigiert"), std::string::npos) << one.out;
    EXPECT_EQ(contentOf(kept.path()), contentOf(readAgain.path()));
  }
}

}  // namespace
}  // namespace tw
