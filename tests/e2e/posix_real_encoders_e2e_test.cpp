// The type table against files that real encoders write, made at test time
// by the tools Debian ships (ImageMagick, OpenJPEG, icoutils, librsvg,
// FFmpeg): each is in order under its own name, renamed from behind a
// picture's extension, and, for a raw photo or a video, skipped under the
// extension of another kept type. A tool that is not installed skips its
// test with a message; the type table's own tests still cover its rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;
using nlohmann::json;

// The tool's path in PATH, empty when it is not there.
std::string toolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  return {};
}

struct Made {
  std::vector<std::string> command;  // the tool first; run in the folder of the files
  std::string name;                  // what it writes, under its right name
  std::string type;                  // the JSON word typwacht gives it
  std::string given;                 // the extension a file of the type is given
  std::string otherKept;             // a raw photo or video: another kept extension, under which it is skipped
};

class RealEncoders : public ::testing::Test {
 protected:
  // Makes the source pictures the tools start from; false (and a skip)
  // without ImageMagick.
  bool sources() {
    const std::string convert = toolPath("convert");
    if (convert.empty()) return false;
    const auto env = environmentWith({});
    for (const auto& [size, name] : {std::pair{"16x16", "klein.png"}, std::pair{"64x48", "gross.png"}})
      EXPECT_EQ(runIn(made_.path(), {convert, "-size", size, "gradient:red-blue", name}, env).status, 0) << name;
    made_.write("zeichnung.svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"8\" "
                "height=\"8\" fill=\"red\"/></svg>");
    return true;
  }

  // Runs each tool and checks what typwacht makes of its file.
  void check(const std::string& tool, const std::vector<Made>& cases) {
    const std::string path = toolPath(tool);
    if (path.empty()) GTEST_SKIP() << tool << " is not installed (Debian has it): the type table's tests cover its rows";
    if (!sources()) GTEST_SKIP() << "convert (ImageMagick) is not installed: no source pictures to encode";
    const auto env = environmentWith({});
    for (const Made& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> argv = c.command;
      argv.front() = path;
      ASSERT_EQ(runIn(made_.path(), argv, env).status, 0);
      const std::string bytes = made_.read(c.name);
      ASSERT_FALSE(bytes.empty());
      TempFolder folder;
      const std::string stem = c.name.substr(0, c.name.rfind('.'));
      // Under its own name (in capitals, as cameras write them), behind a
      // picture's extension that is not its own, and under another kept one.
      const std::string own = "eigen" + c.name.substr(c.name.rfind('.'));
      const std::string behind = c.type == "gif" ? "fremd.png" : "fremd.gif";
      folder.write(own, bytes);
      folder.write(behind, bytes);
      if (!c.otherKept.empty()) folder.write("anders." + c.otherKept, bytes);
      const Outcome run = runIn(folder.path(), {TYPWACHT_BIN, "-nv", "--json", "."}, env, kRunLimit, true);
      std::vector<json> rows;
      for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t end = run.out.find('\n', at);
        rows.push_back(json::parse(run.out.substr(at, end - at)));
        at = end + 1;
      }
      ASSERT_EQ(rows.size(), c.otherKept.empty() ? 3u : 4u) << run.out;
      std::size_t row = 0;
      if (!c.otherKept.empty()) {
        EXPECT_EQ(rows[row]["type"], c.type);
        EXPECT_EQ(rows[row]["action"], "skipped");
        EXPECT_EQ(rows[row++]["reason"], "foreign-extension");
      }
      EXPECT_EQ(rows[row]["path"], "./" + own);
      EXPECT_EQ(rows[row]["type"], c.type);
      EXPECT_EQ(rows[row++]["action"], "ok");
      EXPECT_EQ(rows[row]["type"], c.type);
      EXPECT_EQ(rows[row]["action"], "would-rename");
      EXPECT_EQ(rows[row]["new_path"], "./fremd." + c.given);
      EXPECT_EQ(run.status, 1) << "a dry run that would rename";
    }
  }

  TempFolder made_;
};

TEST_F(RealEncoders, ImageMagick) {
  check("convert", {
                       {{"convert", "klein.png", "bild.psd"}, "bild.psd", "psd", "psd", ""},
                       {{"convert", "klein.png", "PSB:bild.psb"}, "bild.psb", "psb", "psb", ""},
                       {{"convert", "klein.png", "bild.ico"}, "bild.ico", "ico", "ico", ""},
                       {{"convert", "gross.png", "bild.jp2"}, "bild.jp2", "jp2", "jp2", ""},
                       {{"convert", "gross.png", "bild.j2k"}, "bild.j2k", "j2k", "j2k", ""},
                       {{"convert", "klein.png", "bild.tif"}, "bild.tif", "tiff", "tif", ""},
                       {{"convert", "klein.png", "TIFF64:gross.tif"}, "gross.tif", "tiff", "tif", ""},
                       // A TIFF-based raw photo: in order as .DNG, skipped as .CR3.
                       {{"convert", "klein.png", "TIFF:raw.dng"}, "raw.dng", "tiff", "tif", "CR3"},
                   });
}

TEST_F(RealEncoders, OpenJpeg) {
  check("opj_compress", {
                            {{"opj_compress", "-i", "gross.png", "-o", "bild.jp2"}, "bild.jp2", "jp2", "jp2", ""},
                            {{"opj_compress", "-i", "gross.png", "-o", "bild.j2k"}, "bild.j2k", "j2k", "j2k", ""},
                        });
}

TEST_F(RealEncoders, Icoutils) {
  check("icotool", {
                       {{"icotool", "-c", "-o", "favicon.ico", "klein.png"}, "favicon.ico", "ico", "ico", ""},
                       {{"icotool", "-c", "--cursor", "--hotspot-x=3", "--hotspot-y=4", "-o", "zeiger.cur", "klein.png"},
                        "zeiger.cur",
                        "cur",
                        "cur",
                        ""},
                   });
}

TEST_F(RealEncoders, Librsvg) {
  check("rsvg-convert", {
                            {{"rsvg-convert", "-f", "svg", "-o", "logo.svg", "zeichnung.svg"}, "logo.svg", "svg", "svg", ""},
                        });
}

TEST_F(RealEncoders, Ffmpeg) {
  const auto video = [](const std::string& name, const std::vector<std::string>& codec) {
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=176x144:d=0.2"};
    command.insert(command.end(), codec.begin(), codec.end());
    command.push_back(name);
    return command;
  };
  check("ffmpeg", {
                      {video("clip.mp4", {"-pix_fmt", "yuv420p"}), "clip.mp4", "mp4", "mp4", "MOV"},
                      {video("clip.m4v", {"-pix_fmt", "yuv420p"}), "clip.m4v", "mp4", "mp4", ""},
                      {video("clip.3gp", {"-pix_fmt", "yuv420p"}), "clip.3gp", "mp4", "mp4", ""},
                      {video("clip.mov", {"-pix_fmt", "yuv420p"}), "clip.mov", "mov", "mov", "mp4"},
                      {video("clip.webm", {}), "clip.webm", "webm", "webm", "mkv"},
                      {video("clip.mkv", {"-pix_fmt", "yuv420p"}), "clip.mkv", "mkv", "mkv", "webm"},
                  });
}

}  // namespace
}  // namespace tw
