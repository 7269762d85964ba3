// Cutting skin strips into frames: a strip whose height does not divide
// into its frames is refused with a line naming the picture, and each frame
// holds exactly its own band of rows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/log/Logger.h"
#include "platform/imaging/Image.h"
#include "ui/skin/PngStrip.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/WarningLog.h"

namespace {

// A strip whose every row has its own colour, so a frame's rows tell where
// they were cut from.
platform::Image NumberedRows(uint32_t width, uint32_t height) {
  platform::Image image;
  image.Create(width, height, 32);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (uint32_t x = 0; x < width; ++x) {
      row[4 * x] = static_cast<uint8_t>(y);
      row[4 * x + 1] = static_cast<uint8_t>(y >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(x);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

class PngStripTest : public testing::Test {
 protected:
  void SetUp() override { SetLogger(log); }
  void TearDown() override { SetLogger(nullptr); }

  std::shared_ptr<uitest::WarningLog> log = std::make_shared<uitest::WarningLog>();
};

TEST_F(PngStripTest, AStripMustDivideIntoItsFrames) {
  struct Case {
    uint32_t height;
    int frames;
    int frameHeight;  // 0: refused
  };
  const Case cases[] = {
      {40, 4, 10}, {40, 1, 40}, {40, 40, 1}, {40, 3, 0}, {52, 5, 0}, {2, 3, 0}, {40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " px in " + std::to_string(c.frames) + " frames");
    const uint32_t id = uitest::AddPng(NumberedRows(6, c.height));
    log->lines.clear();
    ui::CPngStrip strip;
    const bool loaded = strip.LoadResource(id, c.frames, "test control");
    EXPECT_EQ(loaded, c.frameHeight != 0);
    EXPECT_EQ(strip.IsValid(), loaded);
    EXPECT_EQ(strip.FrameHeight(), c.frameHeight);
    EXPECT_EQ(strip.FrameCount(), loaded ? c.frames : 0);
    if (loaded) {
      EXPECT_TRUE(log->lines.empty());
      continue;
    }
    ASSERT_EQ(log->lines.size(), 1u);
    const std::string& line = log->lines[0];
    EXPECT_NE(line.find("test control"), std::string::npos) << line;
    EXPECT_NE(line.find("PNG " + std::to_string(id)), std::string::npos) << line;
  }
}

TEST_F(PngStripTest, EachFrameHoldsItsOwnBand) {
  const platform::Image picture = NumberedRows(5, 12);
  ui::CPngStrip strip;
  ASSERT_TRUE(strip.SetPicture(picture, 3, "test control"));
  ASSERT_EQ(strip.FrameCount(), 3);
  EXPECT_EQ(strip.Width(), 5);
  EXPECT_EQ(strip.FrameHeight(), 4);
  // Drawn frames are read back through a memory bitmap of one frame's size.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 5, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    strip.Draw(dc, 0, 0, k);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const COLORREF got = GetPixel(dc, x, y);
        EXPECT_EQ(GetBValue(got), static_cast<uint8_t>(4 * k + y)) << x << "," << y;
        EXPECT_EQ(GetRValue(got), static_cast<uint8_t>(x)) << x << "," << y;
      }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

TEST_F(PngStripTest, ManyFramesAreCutWithoutCopyingThePictureForEach) {
  // 4,000 frames of an 8 MB picture: a copy of the whole picture per frame
  // moves 32 GB and takes many seconds; cutting bands moves 8 MB.
  const platform::Image picture = NumberedRows(64, 32000);
  ui::CPngStrip strip;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(strip.SetPicture(picture, 4000, "test control"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(strip.FrameHeight(), 8);
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
