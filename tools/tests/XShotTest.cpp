/*
 * Paints small pictures in memory, saves them as PNG files in the private world and runs the
 * screenshot tool on them as a separate process. The verdict on a rect is read from the exit code
 * and the message: 0 with text on standard output for a playing photo, 1 with text on standard
 * error for a flat or grey one. Bad arguments and unreadable pictures must end with 2 instead, and
 * a shot without a reachable display with 1. None of these tests needs an X server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

using platform::Image;
using platform::ImageColor;

// A small landscape: a sky shading down, a sun, hills shading across.
void PaintPhoto(Image& picture, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  // The rectangle must lie inside a picture of 24 bits per pixel, since nothing here clips and
  // three bytes are written for each pixel.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.GetRow(top + y);
    for (uint32_t x = 0; x < width; ++x) {
      // The casts come before the subtraction because an unsigned difference would wrap for points
      // left of or above the sun's centre.
      const int dx = static_cast<int>(x) - static_cast<int>(width * 3 / 4);
      const int dy = static_cast<int>(y) - static_cast<int>(height / 4);
      ImageColor c;
      // The radius is an eighth of the height, compared in squares: at 320x200 the centre is
      // (240,50) and the limit 40000 / 64 = 625, a radius of 25.
      if (dx * dx + dy * dy < static_cast<int>(height * height / 64)) {
        c = ImageColor::Rgb(255, 220, 80);
      } else if (y < height / 2 + x % 37) {
        // The x % 37 term makes the skyline a sawtooth, between rows 100 and 136 at a height of
        // 200. The red channel then runs from 90 at the top to at most 144 at the lowest sky row,
        // so it stays within a byte.
        c = ImageColor::Rgb(static_cast<uint8_t>(90 + y * 80 / height),
                            static_cast<uint8_t>(140 + y * 60 / height), 235);
      } else {
        c = ImageColor::Rgb(static_cast<uint8_t>(40 + x * 60 / width),
                            static_cast<uint8_t>(120 + (x + y) * 100 / (width + height)),
                            static_cast<uint8_t>(30 + y * 20 / height));
      }
      // Rows hold their pixels as blue, green, red, hence the order of the three writes.
      uint8_t* pixel = row + (left + x) * 3;
      pixel[0] = c.blue;
      pixel[1] = c.green;
      pixel[2] = c.red;
    }
  }
}

// Like PaintPhoto this does not clip, so the caller keeps the rectangle inside the picture; a
// width or height of 1 draws a line.
void PaintRect(Image& picture,
               uint32_t left,
               uint32_t top,
               uint32_t width,
               uint32_t height,
               ImageColor c) {
  for (uint32_t y = top; y < top + height; ++y) {
    for (uint32_t x = left; x < left + width; ++x) {
      uint8_t* pixel = picture.GetRow(y) + x * 3;
      pixel[0] = c.blue;
      pixel[1] = c.green;
      pixel[2] = c.red;
    }
  }
}

class XShotCheckTest : public qvtest::PrivateWorldTest {
 protected:
  std::string Fixture(const std::string& name, const std::function<void(Image&)>& paint) {
    Image picture;
    // These checks use EXPECT because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. The depth of 24 matches the three-byte pixels the painters
    // write.
    EXPECT_TRUE(picture.Create(320, 200, 24));
    paint(picture);
    const std::string path = (world.Temp() / (name + ".png")).string();
    EXPECT_TRUE(picture.Save(path, platform::kImagePng)) << picture.GetLastError();
    return path;
  }
  qvtest::ToolResult XShot(const std::vector<std::string>& args) {
    return qvtest::RunTool(QV_XSHOT_PROGRAM, args, world.Temp());
  }
};

TEST_F(XShotCheckTest, OnlyARectShowingAPhotoPasses) {
  const ImageColor grey = ImageColor::Rgb(102, 102, 102);
  const std::string photo = Fixture("photo", [](Image& p) { PaintPhoto(p, 0, 0, 320, 200); });
  const std::string flat = Fixture("flat", [](Image& p) { p.Fill(ImageColor::Rgb(0, 0, 0)); });
  // The display's empty state: its grey, with its picture at the top.
  const std::string empty = Fixture("empty", [&](Image& p) {
    // The photo takes 100x60 of the 320x200 pixels, 6000 of 64000, so the grey still covers at
    // least 90 percent and has to decide the verdict.
    p.Fill(grey);
    PaintPhoto(p, 110, 0, 100, 60);
  });
  // A strip still loading: black panels, the grey outline of a placeholder.
  const std::string loading = Fixture("loading", [&](Image& p) {
    // The four lines share only the corner (40,40), so they colour 200 + 200 + 119 + 121 = 640 of
    // 64000 pixels. That is 1 percent, which leaves black the 99 percent and the 2 colours the
    // case below expects.
    p.Fill(ImageColor::Rgb(0, 0, 0));
    PaintRect(p, 40, 40, 200, 1, grey);
    PaintRect(p, 40, 160, 200, 1, grey);
    PaintRect(p, 40, 40, 1, 120, grey);
    PaintRect(p, 240, 40, 1, 121, grey);
  });
  // A photo beside the grey, as in a screen shot of the whole display.
  const std::string screen = Fixture("screen", [&](Image& p) {
    p.Fill(grey);
    PaintPhoto(p, 160, 50, 160, 120);
  });
  struct Case {
    std::string file, rect;
    int exitCode;
    std::string said;
  };
  // The same screen picture appears twice with opposite results, which shows that only the pixels
  // inside the rect count: its photo starts at x 160, exactly where the grey rect ends.
  const std::vector<Case> cases = {
      {photo, "0,0,320,200", 0, "playing: "},
      {photo, "0,120,320,80", 0, "playing: "},
      {flat, "0,0,320,200", 1, "not playing: flat: (0,0,0) covers 100% of the rect, 1 colours"},
      {empty, "0,0,320,200", 1, "not playing: the empty-state grey: (102,102,102) covers"},
      {loading, "0,0,320,200", 1, "not playing: flat: (0,0,0) covers 99% of the rect, 2 colours"},
      {screen, "160,50,160,120", 0, "playing: "},
      {screen, "0,0,160,200", 1, "not playing: the empty-state grey: (102,102,102) covers 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.rect);
    const qvtest::ToolResult result = XShot({"--check-playing", c.file, "--rect", c.rect});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    // The tool reports a playing photo on standard output and the other verdicts on standard
    // error, so the stream to search follows from the expected code.
    EXPECT_NE((c.exitCode ? result.err : result.out).find(c.said), std::string::npos)
        << result.out << result.err;
  }
}

TEST_F(XShotCheckTest, BadArgumentsAndUnreadablePicturesAreRefused) {
  const std::string photo = Fixture("photo", [](Image& p) { PaintPhoto(p, 0, 0, 320, 200); });
  const std::string junk = (world.Temp() / "junk.png").string();
  qvtest::WriteFile(junk, "not a picture");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // The last number of a rect fails to parse at 99999999999, while 4294967295 is read and then
  // found outside the picture. Adding the height 2 to that value in 32 bits would wrap to 1 and
  // seem to fit. The rect at 300 with width 21 ends at 321, one pixel past the edge.
  const std::vector<Case> cases = {
      {{}, "give one of --out and --check-playing"},
      {{"--out", "a.png", "--check-playing", photo}, "give one of --out and --check-playing"},
      {{"--shot", "a.png"}, "unknown option \"--shot\""},
      {{"--out"}, "--out needs a value"},
      {{"--out", "a.png", "--rect", "0,0,1,1"}, "--rect goes with --check-playing"},
      {{"--check-playing", photo}, "--check-playing needs --rect"},
      {{"--check-playing", photo, "--rect", "0,0,5,5", "--rect", "0,0,5,5"},
       "--rect is given twice"},
      {{"--check-playing", photo, "--rect", "1,2,3"}, "--rect \"1,2,3\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "1,2,3,4,5"}, "--rect \"1,2,3,4,5\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "a,0,3,4"}, "--rect \"a,0,3,4\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "-1,0,3,4"}, "--rect \"-1,0,3,4\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "0,0,0,4"}, "--rect \"0,0,0,4\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "0,0,4,99999999999"},
       "--rect \"0,0,4,99999999999\" is not x,y,w,h"},
      {{"--check-playing", photo, "--rect", "300,0,21,10"},
       "--rect 300,0,21,10 does not lie inside the 320x200 picture"},
      {{"--check-playing", photo, "--rect", "0,4294967295,1,2"},
       "--rect 0,4294967295,1,2 does not lie inside the 320x200 picture"},
      {{"--check-playing", junk, "--rect", "0,0,1,1"}, "cannot read " + junk},
      {{"--check-playing", junk + ".none", "--rect", "0,0,1,1"}, "cannot read " + junk + ".none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const qvtest::ToolResult result = XShot(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("qv-xshot: " + c.said), std::string::npos) << result.err;
  }
}

TEST_F(XShotCheckTest, WithoutADisplayTheShotFailsClearlyAndWritesNoFile) {
  const std::string out = (world.Temp() / "shot.png").string();
  struct Case {
    std::optional<std::string> display;
    std::string said;
  };
  // An empty DISPLAY has to be reported just like an unset one, not as a display with an empty
  // name.
  const std::vector<Case> cases = {
      {std::nullopt, "qv-xshot: no X display: DISPLAY is not set"},
      {"", "qv-xshot: no X display: DISPLAY is not set"},
      // A display number no server has: the socket is missing, nothing leaves the machine.
      {":4093", "qv-xshot: cannot open the X display \":4093\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    world.SetEnv("DISPLAY", c.display);
    const qvtest::ToolResult result = XShot({"--out", out});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    // All cases share one output path, so a file left by any of them would fail its own check
    // here.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
